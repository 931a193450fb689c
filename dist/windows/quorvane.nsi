; SPDX-License-Identifier: Apache-2.0
; The Windows installer of Quorvane Antimalware, built by cmake/windows_installer.cmake:
;   makensis -DVERSION=0.1.0 -DVERSION_RESOURCE=0.1.0.0 -DOUTPUT=setup.exe -DFILES=files.nsh
;            [-DDESKTOP_PROGRAM=quorvaneam.exe] quorvane.nsi
; FILES defines the macros InstallFiles and RemoveInstalledFiles. It installs for the whole
; machine into Program Files: the programs in bin\, the shipped data in share\quorvane (each
; user's application folder is seeded from there on first use).
;
; Silent use (/S), the components chosen by options (1 = on, 0 = off; unnamed = as the
; components page offers them):
;   quorvane-setup-VERSION.exe /S [/STARTWITHWINDOWS=0|1] [/FOLDERVERB=0|1] [/D=FOLDER]
;   uninstall.exe /S [/REMOVEUSERDATA=1]   (the programs' settings and this user's application
;                                          folder stay unless 1; _?=FOLDER, last and unquoted,
;                                          runs it in place so that its caller can wait for it)

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include FileFunc.nsh
!include LogicLib.nsh
!include MUI2.nsh
!include Sections.nsh

!define PRODUCT "Quorvane Antimalware"
!define PUBLISHER "Quorvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Quorvane Anti Malware"
!define VERB "Scan with Quorvane Antimalware"
!define FOLDER_VERB_KEY "SOFTWARE\Classes\Directory\shell\${VERB}"
!define DRIVE_VERB_KEY "SOFTWARE\Classes\Drive\shell\${VERB}"
!define UNINSTALLER "uninstall.exe"
; The user's application folder is "quorvane" in Local AppData; the programs keep their settings
; for the machine under SETTINGS_KEY.
!define USER_FOLDER_NAME "quorvane"
!define VENDOR_KEY "SOFTWARE\quorvane"
!define SETTINGS_KEY "${VENDOR_KEY}\${PRODUCT}"
!ifdef DESKTOP_PROGRAM
  !define ICON_PROGRAM "${DESKTOP_PROGRAM}"
!else
  !define ICON_PROGRAM "quorvane.exe"
!endif
!include "${FILES}"

Name "${PRODUCT}"
OutFile "${OUTPUT}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; Installed again: into the folder of the install that is there.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION_RESOURCE}"
VIAddVersionKey /LANG=1033 ProductName "${PRODUCT}"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 CompanyName "${PUBLISHER}"
VIAddVersionKey /LANG=1033 FileDescription "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 LegalCopyright "${PUBLISHER}"

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; What the installer and the uninstaller both do, defined once for each ("" or "un.").
!macro DefineSharedFunctions UN
  ; $0 in: a command line from the registry; $0 out: 1 when it starts a program of this
  ; install's bin\ (as this installer writes it, or as the program writes it itself), else 0.
  Function ${UN}StartsAProgramOfThisInstall
    Push $1
    Push $2
    StrLen $1 "$INSTDIR\bin\"
    StrCpy $2 $0 $1
    ${If} $2 == "$INSTDIR\bin\"
      StrCpy $0 1
    ${Else}
      IntOp $1 $1 + 1
      StrCpy $2 $0 $1
      ${If} $2 == "$\"$INSTDIR\bin\"
        StrCpy $0 1
      ${Else}
        StrCpy $0 0
      ${EndIf}
    ${EndIf}
    Pop $2
    Pop $1
  FunctionEnd

  ; Removes the Run value and the folder and drive verbs when they start a program of this
  ; install; those of another copy of the programs stay.
  Function ${UN}RemoveStartWithWindows
    Push $0
    ReadRegStr $0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
    Call ${UN}StartsAProgramOfThisInstall
    ${If} $0 == 1
      DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
    ${EndIf}
    Pop $0
  FunctionEnd

  Function ${UN}RemoveFolderVerbs
    Push $0
    ReadRegStr $0 HKLM "${FOLDER_VERB_KEY}\command" ""
    Call ${UN}StartsAProgramOfThisInstall
    ${If} $0 == 1
      DeleteRegKey HKLM "${FOLDER_VERB_KEY}"
    ${EndIf}
    ReadRegStr $0 HKLM "${DRIVE_VERB_KEY}\command" ""
    Call ${UN}StartsAProgramOfThisInstall
    ${If} $0 == 1
      DeleteRegKey HKLM "${DRIVE_VERB_KEY}"
    ${EndIf}
    Pop $0
  FunctionEnd
!macroend
!ifdef DESKTOP_PROGRAM
  !insertmacro DefineSharedFunctions ""
!endif
!insertmacro DefineSharedFunctions "un."

Section "!${PRODUCT}" SectionProgram
  SectionIn RO
  !insertmacro InstallFiles
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  !ifdef DESKTOP_PROGRAM
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\bin\${DESKTOP_PROGRAM}"
  !endif
SectionEnd

!ifdef DESKTOP_PROGRAM
  ; The desktop program guards the machine while it runs: both are on unless unticked.
  Section "Start with Windows" SectionStartWithWindows
    WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\bin\${DESKTOP_PROGRAM}" s'
  SectionEnd

  Section "${VERB} (folders and drives)" SectionFolderVerb
    WriteRegStr HKLM "${FOLDER_VERB_KEY}" "" "${VERB}"
    WriteRegStr HKLM "${FOLDER_VERB_KEY}" "icon" "$INSTDIR\bin\${DESKTOP_PROGRAM}"
    WriteRegStr HKLM "${FOLDER_VERB_KEY}\command" "" '"$INSTDIR\bin\${DESKTOP_PROGRAM}" "%1"'
    WriteRegStr HKLM "${DRIVE_VERB_KEY}" "" "${VERB}"
    WriteRegStr HKLM "${DRIVE_VERB_KEY}" "icon" "$INSTDIR\bin\${DESKTOP_PROGRAM}"
    WriteRegStr HKLM "${DRIVE_VERB_KEY}\command" "" '"$INSTDIR\bin\${DESKTOP_PROGRAM}" "%1"'
  SectionEnd
!endif

; Last: "Apps & features" names the install once everything is in place.
Section "-Register"
  !ifdef DESKTOP_PROGRAM
    ; Installed again without a component: what an earlier install wrote for it goes.
    ${IfNot} ${SectionIsSelected} ${SectionStartWithWindows}
      Call RemoveStartWithWindows
    ${EndIf}
    ${IfNot} ${SectionIsSelected} ${SectionFolderVerb}
      Call RemoveFolderVerbs
    ${EndIf}
  !endif
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\bin\${ICON_PROGRAM}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; /NAME=1 ticks a section, /NAME=0 unticks it; anything else leaves it as it is.
!macro ChooseSectionByOption PARAMETERS OPTION SECTION
  ClearErrors
  ${GetOptions} "${PARAMETERS}" "/${OPTION}=" $1
  ${IfNot} ${Errors}
    ${If} $1 == 1
      !insertmacro SelectSection ${SECTION}
    ${ElseIf} $1 == 0
      !insertmacro UnselectSection ${SECTION}
    ${EndIf}
  ${EndIf}
!macroend

Function .onInit
  SetRegView 64
  SetShellVarContext all
  !ifdef DESKTOP_PROGRAM
    ${GetParameters} $0
    !insertmacro ChooseSectionByOption $0 STARTWITHWINDOWS ${SectionStartWithWindows}
    !insertmacro ChooseSectionByOption $0 FOLDERVERB ${SectionFolderVerb}
  !endif
FunctionEnd

; The uninstaller. The programs' settings and this user's application folder stay unless chosen.
Section /o "un.Settings, and this user's application folder (logs, quarantine)" SectionUserData
  DeleteRegKey HKLM "${SETTINGS_KEY}"
  DeleteRegKey /ifempty HKLM "${VENDOR_KEY}"
  SetShellVarContext current
  StrCpy $0 "$LOCALAPPDATA\${USER_FOLDER_NAME}"
  SetShellVarContext all
  ${If} ${FileExists} "$0\*.*"
    ${GetFileAttributes} "$0" "REPARSE_POINT" $1
    ${If} $1 == 0
      Push $0
      Call un.RemoveFolderTree
    ${Else}
      DetailPrint "Left $0: it is a link, and nothing is removed through one"
    ${EndIf}
  ${EndIf}
SectionEnd

Section "-un.${PRODUCT}"
  Call un.RemoveStartWithWindows
  Call un.RemoveFolderVerbs
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  !insertmacro RemoveInstalledFiles
  ; Run in place (_?=), the uninstaller cannot remove itself nor, then, its folder.
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
SectionEnd

; Removes the folder on the stack and everything in it. A link inside is removed itself, never
; followed: what it points to stays.
Function un.RemoveFolderTree
  Exch $0
  Push $1
  Push $2
  Push $3
  FindFirst $1 $2 "$0\*.*"
  ${DoWhile} $2 != ""
    ${If} $2 != "."
    ${AndIf} $2 != ".."
      ${GetFileAttributes} "$0\$2" "REPARSE_POINT" $3
      ${If} $3 == 1
        RMDir "$0\$2"
        Delete "$0\$2"
      ${Else}
        ${GetFileAttributes} "$0\$2" "DIRECTORY" $3
        ${If} $3 == 1
          Push "$0\$2"
          Call un.RemoveFolderTree
        ${Else}
          Delete "$0\$2"
        ${EndIf}
      ${EndIf}
    ${EndIf}
    FindNext $1 $2
  ${Loop}
  FindClose $1
  RMDir "$0"
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEUSERDATA=" $1
  ${IfNot} ${Errors}
  ${AndIf} $1 == 1
    !insertmacro SelectSection ${SectionUserData}
  ${EndIf}
FunctionEnd
