// The standard anti-virus test file (68 bytes, perhaps followed by white space, 128 bytes at
// most): a harmless file that shows detection by rule works. The string is given in hex so that
// this rule file is not itself taken for the test file.
rule EICAR_Test_File
{
  meta:
    description = "the EICAR anti-virus test file"
  strings:
    $test_file = {
      58 35 4F 21 50 25 40 41 50 5B 34 5C 50 5A 58 35 34
      28 50 5E 29 37 43 43 29 37 7D 24 45 49 43 41 52 2D
      53 54 41 4E 44 41 52 44 2D 41 4E 54 49 56 49 52 55
      53 2D 54 45 53 54 2D 46 49 4C 45 21 24 48 2B 48 2A
    }
  condition:
    $test_file at 0 and filesize <= 128
}
