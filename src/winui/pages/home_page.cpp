// SPDX-License-Identifier: Apache-2.0
// The main page.
#include "winui/pages/home_page.h"

#include "desktop/home_page.h"
#include "update/manual_update.h"
#include "winui/background_jobs.h"
#include "winui/pages/page_support.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace quorvane::winui {

namespace {

// The ids follow on: the scan buttons are 101 to 103 and their descriptions 104 to 106. The box is
// 107, and the overview lines are 108 to 116. The switch is 117, and the rest run on to
// kUpdateOutcome at 124.
enum ControlId {
  kTitle = 100,
  kScanButton,                      // three
  kScanDescription = kScanButton + 3, // three
  kOverviewBox = kScanDescription + 3,
  kOverviewLine,                    // three times sign, title, detail
  kProtectionSwitch = kOverviewLine + 9,
  kLastScan,
  kThreats,
  kLastUpdate,
  kDatabase,
  kCheckUpdate,
  kUpdateProgress,
  kUpdateOutcome,
};

/// While an update runs, the page shows what its worker tells every quarter of a second.
constexpr UINT_PTR kUpdateNewsTimer = 1;

} // namespace

HomePage::HomePage(const PageServices& services) : Page(services) {}

void HomePage::build() {
  HWND page = window();
  title_ = headingLabel(page, kTitle, services_.text("000", "Quorvane Antimalware"));
  // Exactly three scan choices are read here, and command relies on the same count.
  for (int i = 0; i < 3; ++i) {
    const desktop::ScanChoiceText& choice = desktop::kScanChoices[i];
    scanButtons_[i] =
        makeButton(page, kScanButton + i, services_.text(choice.captionKey, choice.caption));
    scanDescriptions_[i] = makeLabel(page, kScanDescription + i,
                                     services_.text(choice.descriptionKey, choice.description));
  }
  // The protection overview: each line says its state in words, with a sign and a colour.
  overviewBox_ = makeGroupBox(page, kOverviewBox, services_.text("205", "Protection status"));
  for (int i = 0; i < 3; ++i) {
    // Line i uses kOverviewLine + 3i, +1 and +2, so the third line takes ids 114, 115 and 116.
    overview_[i].sign = makeLabel(page, kOverviewLine + 3 * i, "");
    overview_[i].title = makeLabel(page, kOverviewLine + 3 * i + 1, "");
    keepOwnFont(overview_[i].title);
    overview_[i].detail = makeLabel(page, kOverviewLine + 3 * i + 2, "");
  }
  protectionSwitch_ = makeCheckBox(page, kProtectionSwitch, "Real-time protection");
  // Hidden until the window gives what the overview shows.
  for (HWND control : {overviewBox_, protectionSwitch_})
    ::ShowWindow(control, SW_HIDE);
  for (const OverviewLine& line : overview_)
    for (HWND control : {line.sign, line.title, line.detail})
      ::ShowWindow(control, SW_HIDE);

  lastScan_ = makeLabel(page, kLastScan, "");
  threats_ = makeLabel(page, kThreats, "");
  lastUpdate_ = makeLabel(page, kLastUpdate, "");
  database_ = makeLabel(page, kDatabase, "");
  checkUpdate_ = makeButton(page, kCheckUpdate, services_.text("033", "Check update Now"));
  updateProgress_ = makeProgressBar(page, kUpdateProgress);
  ::ShowWindow(updateProgress_, SW_HIDE);
  updateOutcome_ = makeLabel(page, kUpdateOutcome, "");
  paintWithinGroupBoxes(page);
  scroll_.attach(page);
  // This fills the status lines at once; refreshStatus lays out only once the page has a size.
  refreshStatus();
}

void HomePage::layout(int width, int height) {
  fitHeading(title_, dpi());
  PageFlow flow(scroll_.width(width, dpi()), dpi(), scroll_.offset());
  flow.text(title_);
  int buttonHeight = scaled(30);
  // The button column is at least 140 (at 96 dpi) and widens to the widest button, but never past
  // half the inner width. With an inner width of 400 and a widest button of 230, it is 200.
  int buttonColumn = scaled(140);
  for (HWND button : scanButtons_)
    buttonColumn = std::max(buttonColumn, buttonWidth(button, dpi()));
  buttonColumn = std::min(buttonColumn, flow.innerWidth() / 2);
  int describedAt = buttonColumn + scaled(10);
  for (int i = 0; i < 3; ++i) {
    int top = flow.top();
    // The descriptions keep at least 40 scaled pixels even when the buttons take most of the row.
    int room = std::max(flow.innerWidth() - describedAt, scaled(40));
    int textHeight = wrappedHeight(scanDescriptions_[i], room);
    int lineHeight = std::max(buttonHeight, textHeight);
    ::MoveWindow(scanButtons_[i], flow.left(), top, buttonColumn, buttonHeight, TRUE);
    ::MoveWindow(scanDescriptions_[i], flow.left() + describedAt,
                 top + std::max(0, (buttonHeight - textHeight) / 2), room, textHeight, TRUE);
    // Each row advances by its taller part, the button or the wrapped text, plus 8.
    flow.moveTo(top + lineHeight + scaled(8));
  }
  // Until refreshStatus first fills the overview, it takes no room at all.
  if (overviewShown_) {
    // The group box's top is taken before the 20-pixel gap, so the box encloses the gap as its
    // caption area.
    int top = flow.top();
    flow.gap(20);
    int signWidth = scaled(28);
    int switchWidth = textWidth(protectionSwitch_) + scaled(28);
    int textAt = scaled(10) + signWidth;
    // The switch beside the lines, or above them on a narrow page.
    bool beside = flow.innerWidth() >= scaled(480);
    // The text room leaves out the sign column, the switch (when beside) and a 20-pixel margin,
    // with a floor of 60.
    int room = std::max(flow.innerWidth() - textAt - (beside ? switchWidth : 0) - scaled(20),
                        scaled(60));
    if (beside) {
      ::MoveWindow(protectionSwitch_, flow.left() + flow.innerWidth() - switchWidth - scaled(10),
                   flow.top(), switchWidth, scaled(24), TRUE);
    } else {
      ::MoveWindow(protectionSwitch_, flow.left() + scaled(10), flow.top(),
                   std::min(switchWidth, flow.innerWidth() - scaled(20)), scaled(24), TRUE);
      // On a narrow page the switch has its own row, and the lines start 30 below it.
      flow.gap(30);
    }
    // Fonts are set on every layout, so they follow a dpi change.
    for (OverviewLine& line : overview_) {
      ::SendMessageW(line.sign, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont(dpi(), 6, true)),
                     TRUE);
      ::SendMessageW(line.title, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont(dpi(), 0, true)),
                     TRUE);
      int y = flow.top();
      int titleHeight = wrappedHeight(line.title, room);
      int detailHeight = wrappedHeight(line.detail, room);
      ::MoveWindow(line.sign, flow.left() + scaled(10), y, signWidth, scaled(28), TRUE);
      ::MoveWindow(line.title, flow.left() + textAt, y, room, titleHeight, TRUE);
      ::MoveWindow(line.detail, flow.left() + textAt, y + titleHeight, room, detailHeight, TRUE);
      // Each line is at least as tall as its 28-pixel sign, with 4 more between lines.
      flow.moveTo(y + std::max(titleHeight + detailHeight, scaled(28)) + scaled(4));
    }
    ::MoveWindow(overviewBox_, flow.left(), top, flow.innerWidth(), flow.top() - top, TRUE);
    flow.gap(8);
  }
  for (HWND line : {lastScan_, threats_, lastUpdate_, database_})
    flow.text(line);
  flow.gap(4);
  int buttonAt = flow.top();
  int checkWidth = buttonWidth(checkUpdate_, dpi());
  flow.row({{checkUpdate_, checkWidth}}, scaled(28));
  // The bar and the outcome share the room beside the button, or the lines below it.
  int rest = flow.innerWidth() - checkWidth - scaled(10);
  if (rest >= scaled(200)) {
    int x = flow.left() + checkWidth + scaled(10);
    ::MoveWindow(updateProgress_, x, buttonAt + scaled(6), rest / 2 - scaled(4), scaled(16),
                 TRUE);
    ::MoveWindow(updateOutcome_, x + rest / 2, buttonAt, rest / 2,
                 wrappedHeight(updateOutcome_, rest / 2), TRUE);
  } else {
    flow.line(updateProgress_, scaled(16));
    flow.text(updateOutcome_);
  }
  // This is the same re-layout as on the about page: it repeats while fit reports a change.
  if (scroll_.fit(flow.top(), height, dpi()))
    layout(width, height);
}

bool HomePage::command(int id, int code, HWND) {
  // Only clicks are handled, so other notifications from these controls fall through to the
  // default handling.
  if (code != BN_CLICKED)
    return false;
  if (id >= kScanButton && id < kScanButton + 3) {
    // Any scan kind other than Quick or Smart goes to customScanRequested.
    const std::function<void()>& chosen =
        desktop::kScanChoices[id - kScanButton].scan == scan::ScanKind::Quick   ? quickScanRequested
        : desktop::kScanChoices[id - kScanButton].scan == scan::ScanKind::Smart ? smartScanRequested
                                                                               : customScanRequested;
    // With no callback set, the click is still reported as handled but nothing happens.
    if (chosen)
      chosen();
    return true;
  }
  if (id == kProtectionSwitch) {
    if (protectionToggled)
      protectionToggled();
    return true;
  }
  if (id == kCheckUpdate) {
    checkUpdateNow();
    return true;
  }
  return false;
}

HBRUSH HomePage::controlColour(HDC dc, HWND control) {
  // Only the signs get a colour of their own; every other control gets nullptr, so Page's default
  // colouring applies.
  for (const OverviewLine& line : overview_)
    if (control == line.sign) {
      ::SetTextColor(dc, line.colour);
      ::SetBkMode(dc, TRANSPARENT);
      return ::GetSysColorBrush(COLOR_WINDOW);
    }
  return nullptr;
}

void HomePage::refreshStatus() {
  desktop::HomePageInfo info =
      desktop::homePageStatus(services_.platform, services_.appFolder, services_.language);
  setWindowText(lastScan_, info.lastScan);
  setWindowText(threats_, info.threats);
  setWindowText(lastUpdate_, info.lastUpdate);
  setWindowText(database_, info.database);
  // The overview needs both callbacks; without them it stays hidden and only the four text lines
  // are filled.
  if (protectionOn && keyCount) {
    bool on = protectionOn();
    desktop::ProtectionOverview overview =
        desktop::protectionOverview(services_.platform, services_.appFolder, on, keyCount());
    // This order matches overview_: protection first, then database, then last scan.
    const desktop::StatusLine* lines[] = {&overview.protection, &overview.database,
                                          &overview.lastScan};
    for (int i = 0; i < 3; ++i) {
      desktop::StatusLook look = desktop::statusLook(lines[i]->level);
      OverviewLine& line = overview_[i];
      line.colour = colourOf(look.colour);
      setWindowText(line.sign, look.sign);
      setWindowText(line.title, lines[i]->title);
      setWindowText(line.detail, lines[i]->detail);
    }
    ::SendMessageW(protectionSwitch_, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    // The overview is shown once and is never hidden again by this page.
    if (!overviewShown_) {
      overviewShown_ = true;
      for (HWND control : {overviewBox_, protectionSwitch_})
        ::ShowWindow(control, SW_SHOW);
      for (const OverviewLine& line : overview_)
        for (HWND control : {line.sign, line.title, line.detail})
          ::ShowWindow(control, SW_SHOW);
    }
  }
  // The lines' lengths change with what they say.
  if (SIZE size = pageSize(window()); size.cx > 0)
    layout(size.cx, size.cy);
}

/// What a manual update's worker tells the page: read by the page's timer on the window's thread.
struct HomePage::UpdateNews {
  std::atomic<bool> asked{false}; ///< the server is being asked
  std::atomic<int> percent{-1};   ///< the download's progress, once known
  // This one is plain, not atomic, because only the timer callback on the window's thread touches
  // it.
  int ticks = 0;                  ///< the timer's ticks since the server was asked
};

void CALLBACK HomePage::showUpdateNews(HWND page, UINT, UINT_PTR, DWORD) {
  // The timer callback is static, so it finds its page through the pointer pageProcedure stored.
  // The dynamic_cast yields null for any page that is not a HomePage.
  auto* home = dynamic_cast<HomePage*>(reinterpret_cast<Page*>(::GetWindowLongPtrW(page, GWLP_USERDATA)));
  // news_ is reset when the update finishes, so a tick that arrives after that does nothing.
  if (!home || !home->news_)
    return;
  UpdateNews& news = *home->news_;
  HWND bar = home->updateProgress_;
  // A known percentage wins over the guessed progress shown while the server is being asked.
  if (int percent = news.percent.load(); percent >= 0) {
    ::SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    ::ShowWindow(bar, SW_SHOW);
  } else if (news.asked.load()) {
    ::ShowWindow(bar, SW_SHOW);
    // One step a second, short of the end, until the download tells how far it is.
    if (++news.ticks % 4 == 0) {
      auto value = ::SendMessageW(bar, PBM_GETPOS, 0, 0);
      // The range was set to 0..101 in checkUpdateNow, so the guessed bar climbs by one a second
      // and stops at 100, one short of the end.
      auto maximum = ::SendMessageW(bar, PBM_GETRANGE, FALSE, 0);
      if (value < maximum - 1)
        ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(value + 1), 0);
    }
  }
}

void HomePage::checkUpdateNow() {
  // news_ is set for as long as an update runs, so a second click while it runs is ignored.
  if (news_)
    return; // one update at a time
  ::EnableWindow(checkUpdate_, FALSE);
  // The outcome starts as Failed and stays Failed unless the worker stores another.
  auto outcome = std::make_shared<update::UpdateOutcome>(update::UpdateOutcome::Failed);
  auto failure = std::make_shared<std::string>();
  auto news = std::make_shared<UpdateNews>();
  // The worker's callbacks hold their own reference, so the news stays valid after news_ is reset.
  news_ = news;
  setWindowText(updateOutcome_, desktop::kCheckingForUpdates);
  ::SendMessageW(updateProgress_, PBM_SETRANGE32, 0, 101);
  ::SendMessageW(updateProgress_, PBM_SETPOS, 0, 0);
  ::SetTimer(window(), kUpdateNewsTimer, 250, &HomePage::showUpdateNews);
  // The first function checks with the background platform, whose questions open on the window's
  // thread. The second reads the outcome and failure that the first stored in the shared values.
  services_.jobs.run(
      [this, outcome, failure, news] {
        update::ManualUpdate check(services_.background, services_.appFolder);
        // The percent and asked fields are atomic because the worker writes them while the timer
        // reads them.
        check.progress = [news](int percent) { news->percent = percent; };
        check.asked = [news] { news->asked = true; };
        *outcome = check.checkUpdateNow();
        *failure = check.failure();
      },
      [this, outcome, failure] {
        ::KillTimer(window(), kUpdateNewsTimer);
        // Resetting news_ first makes stray ticks do nothing and lets the button start another
        // update.
        news_.reset();
        ::ShowWindow(updateProgress_, SW_HIDE);
        ::EnableWindow(checkUpdate_, TRUE);
        setWindowText(updateOutcome_, desktop::manualUpdateOutcomeText(*outcome, *failure));
        // The status lines are read again, since an update can change the database and update
        // dates.
        refreshStatus();
        if (updateFinished)
          updateFinished(static_cast<int>(*outcome));
      });
}

} // namespace quorvane::winui
