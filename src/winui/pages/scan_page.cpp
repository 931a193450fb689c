// SPDX-License-Identifier: Apache-2.0
// The scan page.
#include "winui/pages/scan_page.h"

#include "desktop/home_page.h"
#include "winui/pages/page_support.h"

#include <algorithm>

namespace quorvane::winui {

namespace {

// The ids run on from 100; kSummary to kSummary + 3 are the four summary lines, and each area
// takes four ids from 200 on (title, subtitle, count, status) as build() hands them out.
enum ControlId {
  kAreaBox = 100,
  kStatus,
  kNowChecking,
  kFiles,
  kElapsed,
  kRate,
  kNotice,
  kActivity,
  kSummaryBox,
  kSummary,                 // four
  kPause = kSummary + 4,
  kCancel,
  kDangerous,
  kAreaControls = 200,      // four per area
};

// Both timers call tick(), which tells them apart by these ids.
constexpr UINT_PTR kClockTimer = 1;
constexpr UINT_PTR kAnimationTimer = 2;
// The grey of a pending area's status.
constexpr COLORREF kPendingColour = RGB(0x70, 0x70, 0x70);

/// The turning mark beside a pending area, one per animation frame.
constexpr const char* kTurningMarks[desktop::RunProgress::kAnimationFrames] = {
    "|", "/", "-", "\\", "|", "/", "-", "\\"};

} // namespace

ScanPage::ScanPage(const PageServices& services) : Page(services) {}

void ScanPage::build() {
  HWND page = window();
  areaBox_ = makeGroupBox(page, kAreaBox, services_.text(desktop::kAreaBoxTitle));
  int id = kAreaControls;
  for (const desktop::AreaText& text : desktop::kAreaTexts) {
    // operator[] creates each area's entry here; later code looks areas up in this map.
    AreaControls& area = areas_[text.area];
    area.title = makeLabel(page, id++, text.title);
    keepOwnFont(area.title);
    area.subtitle = makeLabel(page, id++, text.subtitle);
    area.count = makeLabel(page, id++, "0", SS_RIGHT);
    area.status = makeLabel(page, id++, "");
    // Every area shows until startRun() keeps only those of the run.
    area.shown = true;
    showPending(text.area);
  }
  status_ = makeLabel(page, kStatus, "");
  // A long path is shortened in its middle rather than running past the page.
  nowChecking_ = makeLabel(page, kNowChecking, services_.text(desktop::kNowCheckingCaption),
                           SS_PATHELLIPSIS);
  files_ = makeLabel(page, kFiles, desktop::filesScannedLine(0));
  elapsed_ = makeLabel(page, kElapsed, run_.elapsed());
  rate_ = makeLabel(page, kRate, "");
  notice_ = makeLabel(page, kNotice, "");
  activity_ = makeProgressBar(page, kActivity);
  ::ShowWindow(activity_, SW_HIDE);
  summaryBox_ = makeGroupBox(page, kSummaryBox, services_.text(desktop::kSummaryTitle));
  for (int i = 0; i < 4; ++i)
    summary_[i] = makeLabel(page, kSummary + i, services_.text(desktop::kSummaryCaptions[i]));
  pause_ = makeButton(page, kPause, services_.text(desktop::kPauseCaption));
  cancel_ = makeButton(page, kCancel, services_.text(desktop::kCancelCaption));
  dangerous_ = makeButton(page, kDangerous, services_.text(desktop::kDangerousFilesCaption));
  // The "Check dangerous files" button stays hidden until a threat is shown.
  paintWithinGroupBoxes(page);
  scroll_.attach(page);
  ::ShowWindow(dangerous_, SW_HIDE);
}

void ScanPage::layout(int width, int height) {
  PageFlow flow(scroll_.width(width, dpi()), dpi(), scroll_.offset());
  // One line's height: at least 18 scaled, or more if the files line wraps.
  int line = std::max(scaled(18), wrappedHeight(files_, width)); // one line of the page's font
  // The area box: one row per area of the run, its title and subtitle on the left, its count
  // and state on the right.
  int boxTop = flow.top();
  // Leaves room at the top of the area box for its caption.
  flow.gap(20);
  int stateWidth = std::min(scaled(130), flow.innerWidth() / 4);
  int countWidth = std::min(scaled(40), flow.innerWidth() / 8);
  // At a scale of one in a 400-wide page, the state gets min(130, 100) = 100, the count min(40,
  // 50) = 40, and the text max(400 - 100 - 40 - 40, 60) = 220.
  int textWidth = std::max(flow.innerWidth() - stateWidth - countWidth - scaled(40), scaled(60));
  for (const desktop::AreaText& text : desktop::kAreaTexts) {
    AreaControls& area = areas_[text.area];
    for (HWND control : {area.title, area.subtitle, area.count, area.status})
      ::ShowWindow(control, area.shown ? SW_SHOW : SW_HIDE);
    if (!area.shown)
      continue;
    ::SendMessageW(area.title, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont(dpi(), 0, true)),
                   TRUE);
    int y = flow.top();
    int x = flow.left() + scaled(10);
    int titleHeight = wrappedHeight(area.title, textWidth);
    int subtitleHeight = wrappedHeight(area.subtitle, textWidth);
    ::MoveWindow(area.title, x, y, textWidth, titleHeight, TRUE);
    ::MoveWindow(area.subtitle, x, y + titleHeight, textWidth, subtitleHeight, TRUE);
    // The state may wrap on a narrow page ("threats found" at twice the scale): it gets its lines.
    int stateHeight = std::max(wrappedHeight(area.status, stateWidth), line);
    int rowHeight = std::max(titleHeight + subtitleHeight, stateHeight);
    // Centres the count and state vertically in the row; a title of 18 and subtitle of 36 with a
    // state of 18 put them 18 below the row's top.
    int middle = y + (rowHeight - stateHeight) / 2;
    int right = flow.left() + flow.innerWidth() - scaled(10);
    ::MoveWindow(area.count, right - stateWidth - countWidth - scaled(8), middle, countWidth,
                 line, TRUE);
    ::MoveWindow(area.status, right - stateWidth, middle, stateWidth, stateHeight, TRUE);
    flow.moveTo(y + rowHeight + scaled(6));
  }
  ::MoveWindow(areaBox_, flow.left(), boxTop, flow.innerWidth(), flow.top() - boxTop, TRUE);
  flow.gap(6);

  // The live lines, with the summary beside them when the page is wide enough, else below.
  bool sideBySide = flow.innerWidth() >= scaled(600);
  // At 800 wide the live lines take 800 * 3 / 5 - 10 = 470 and the summary the remaining 320,
  // starting 480 from the left.
  int liveWidth = sideBySide ? flow.innerWidth() * 3 / 5 - scaled(10) : flow.innerWidth();
  int liveTop = flow.top();
  // A copy of the flow lays out the live lines, so the summary can start at the same top when side
  // by side.
  PageFlow live = flow;
  live.line(status_, wrappedHeight(status_, liveWidth), liveWidth);
  if (::GetWindowLongPtrW(nowChecking_, GWL_STYLE) & WS_VISIBLE) // hidden once the run ends
    live.line(nowChecking_, line, liveWidth);
  live.line(files_, line, liveWidth);
  live.row({{elapsed_, scaled(80)}, {rate_, scaled(120)}}, line);
  live.line(notice_, wrappedHeight(notice_, liveWidth), liveWidth);
  live.line(activity_, scaled(16), liveWidth);
  int summaryLeft = sideBySide ? flow.left() + liveWidth + scaled(10) : flow.left();
  int summaryWidth = sideBySide ? flow.innerWidth() - liveWidth - scaled(10) : flow.innerWidth();
  int summaryTop = sideBySide ? liveTop : live.top();
  // The first summary line sits 20 below the box top, clear of its caption.
  int y = summaryTop + scaled(20);
  for (HWND summary : summary_) {
    int lineHeight = wrappedHeight(summary, summaryWidth - scaled(20));
    ::MoveWindow(summary, summaryLeft + scaled(10), y, summaryWidth - scaled(20), lineHeight,
                 TRUE);
    y += lineHeight + scaled(2);
  }
  ::MoveWindow(summaryBox_, summaryLeft, summaryTop, summaryWidth, y + scaled(6) - summaryTop,
               TRUE);
  // The buttons go below whichever column ends lower.
  flow.moveTo(std::max(live.top(), y + scaled(12)));
  flow.row({{pause_, buttonWidth(pause_, dpi())},
            {cancel_, buttonWidth(cancel_, dpi())},
            {dangerous_, buttonWidth(dangerous_, dpi())}},
           scaled(28));
  // When the scroll state reports a change, the layout runs once more with it.
  if (scroll_.fit(flow.top(), height, dpi()))
    layout(width, height);
}

void ScanPage::relayout() {
  // No layout is done while the page has no width.
  if (SIZE size = pageSize(window()); size.cx > 0)
    layout(size.cx, size.cy);
}

bool ScanPage::command(int id, int code, HWND) {
  if (code != BN_CLICKED)
    return false;
  // An empty callback still counts as handled, so the click is not passed on.
  const std::function<void()>* clicked = id == kPause       ? &pauseClicked
                                         : id == kCancel    ? &cancelClicked
                                         : id == kDangerous ? &dangerousFilesClicked
                                                            : nullptr;
  if (!clicked)
    return false;
  if (*clicked)
    (*clicked)();
  return true;
}

// Only the area status labels are drawn in their own colour, transparent over the window brush;
// other controls get the default painting.
HBRUSH ScanPage::controlColour(HDC dc, HWND control) {
  for (const auto& [area, controls] : areas_)
    if (control == controls.status) {
      ::SetTextColor(dc, controls.colour);
      ::SetBkMode(dc, TRANSPARENT);
      return ::GetSysColorBrush(COLOR_WINDOW);
    }
  return nullptr;
}

void ScanPage::showPending(scan::ScanArea area) {
  AreaControls& controls = areas_[area];
  controls.colour = kPendingColour;
  setWindowText(controls.status, desktop::areaStatusWord(desktop::AreaStatus::Pending));
}

void ScanPage::startRun(scan::ScanKind kind, const std::vector<scan::ScanArea>& areas) {
  run_.start(kind, areas);
  for (auto& [area, controls] : areas_) {
    // Only the areas of this run show; the rest are hidden at the next layout.
    controls.shown = std::find(areas.begin(), areas.end(), area) != areas.end();
    setWindowText(controls.count, "0");
    showPending(area);
  }
  // Read when shown, so a language change applies at once.
  setWindowText(status_, desktop::runStartLine(services_.text(desktop::kScanInProgress), kind));
  setWindowText(nowChecking_, desktop::nowCheckingLine({}));
  ::ShowWindow(nowChecking_, SW_SHOW);
  setWindowText(files_, desktop::filesScannedLine(0));
  setWindowText(notice_, "");
  ::ShowWindow(dangerous_, SW_HIDE);
  setWindowText(pause_, desktop::pauseCaption(false));
  ::EnableWindow(pause_, TRUE);
  setWindowText(elapsed_, run_.elapsed());
  setWindowText(rate_, "");
  filesScanned_ = 0;
  // The start time feeds runningMs(), from which the files-per-second line is worked out.
  started_ = std::chrono::steady_clock::now();
  runStarted_ = true;
  startClock();
  showBar();
  ::ShowWindow(activity_, SW_SHOW);
  ::SetTimer(window(), kAnimationTimer, 100, &ScanPage::tick);
  // Applies the new shown flags and the now-visible checking line.
  relayout();
}

void ScanPage::showChecking(const std::string& path, long long filesScanned) {
  setWindowText(nowChecking_, desktop::nowCheckingLine(path));
  setWindowText(files_, desktop::filesScannedLine(filesScanned));
  filesScanned_ = filesScanned;
}

void ScanPage::showProgress(long long done, long long total) {
  // The bar is redrawn only when the run reports a change.
  if (run_.showProgress(done, total))
    showBar();
}

void ScanPage::showBar() {
  const desktop::RunProgress::Bar& bar = run_.bar();
  LONG_PTR style = ::GetWindowLongPtrW(activity_, GWL_STYLE);
  // A maximum of 0 means no known length, so the bar runs as a marquee.
  bool busy = bar.maximum == 0;
  // The marquee style is changed only when it differs from the wanted one, so repeated calls leave
  // the running marquee alone.
  if (busy != ((style & PBS_MARQUEE) != 0)) {
    ::SetWindowLongPtrW(activity_, GWL_STYLE, busy ? style | PBS_MARQUEE : style & ~PBS_MARQUEE);
    ::SendMessageW(activity_, PBM_SETMARQUEE, busy ? TRUE : FALSE, 30);
  }
  if (!busy) {
    ::SendMessageW(activity_, PBM_SETRANGE32, 0, static_cast<LPARAM>(bar.maximum));
    ::SendMessageW(activity_, PBM_SETPOS, static_cast<WPARAM>(bar.value), 0);
  }
}

void ScanPage::showThreatDetected() {
  ::ShowWindow(dangerous_, SW_SHOW);
}

void ScanPage::showAreaDone(scan::ScanArea area, int count) {
  run_.areaDone(area, count);
  showAreaResult(area, count);
  showBar();
}

void ScanPage::showAreaResult(scan::ScanArea area, int count) {
  auto found = areas_.find(area);
  // An area with no controls on the page is ignored.
  if (found == areas_.end())
    return;
  run_.setAreaResult(area, count);
  desktop::AreaStatus status = run_.status(area);
  // An area with threats takes the problem look; every other state takes the good look.
  desktop::StatusLook look = desktop::statusLook(status == desktop::AreaStatus::Threat
                                                     ? desktop::StatusLevel::Problem
                                                     : desktop::StatusLevel::Good);
  found->second.colour = colourOf(look.colour);
  setWindowText(found->second.count, std::to_string(count));
  // The sign and the word: never the colour alone.
  setWindowText(found->second.status,
                std::string(look.sign) + " " + std::string(desktop::areaStatusWord(status)));
}

void ScanPage::showPaused(bool paused) {
  setWindowText(pause_, desktop::pauseCaption(paused));
  if (paused)
    stopClock();
  else
    startClock();
}

void ScanPage::showCancelling() {
  setWindowText(status_, desktop::kCancellingLine);
}

void ScanPage::showFinished(int threats, const scan::ScanState& state) {
  stopClock();
  ::KillTimer(window(), kAnimationTimer);
  ::ShowWindow(activity_, SW_HIDE);
  ::EnableWindow(pause_, FALSE);
  ::ShowWindow(nowChecking_, SW_HIDE);
  // An empty status from the run falls back to the plain finished line.
  setWindowText(status_, state.status.empty() ? std::string(desktop::kFinishedLine) : state.status);
  setWindowText(files_, desktop::filesScannedLine(state.filesScanned));
  filesScanned_ = state.filesScanned;
  // The final rate is computed with the last flag set; an empty result leaves the last rate shown.
  if (std::string pace = desktop::filesPerSecondLine(filesScanned_, runningMs(), true);
      !pace.empty())
    setWindowText(rate_, pace);
  std::array<std::string, 4> lines = desktop::summaryLines(state.summary);
  for (int i = 0; i < 4; ++i)
    setWindowText(summary_[i], lines[static_cast<std::size_t>(i)]);
  for (const auto& [area, panel] : desktop::areaPanels(state))
    if (panel.shown)
      showAreaResult(area, panel.count);
  setWindowText(notice_, scan::endOfScanNotice(state));
  ::ShowWindow(dangerous_, threats > 0 ? SW_SHOW : SW_HIDE);
  relayout();
}

void ScanPage::startClock() {
  ::SetTimer(window(), kClockTimer, 100, &ScanPage::tick);
}

void ScanPage::stopClock() {
  ::KillTimer(window(), kClockTimer);
}

long long ScanPage::runningMs() const {
  // Before any run there is no start time, so the elapsed time counts as 0.
  if (!runStarted_)
    return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               started_)
      .count();
}

void CALLBACK ScanPage::tick(HWND page, UINT, UINT_PTR timer, DWORD) {
  // The page's user data holds its Page; a window that is not a ScanPage is ignored.
  auto* self =
      dynamic_cast<ScanPage*>(reinterpret_cast<Page*>(::GetWindowLongPtrW(page, GWLP_USERDATA)));
  if (!self)
    return;
  if (timer == kClockTimer) {
    setWindowText(self->elapsed_, self->run_.tickClock());
    if (std::string pace =
            desktop::filesPerSecondLine(self->filesScanned_, self->runningMs(), false);
        !pace.empty())
      setWindowText(self->rate_, pace);
  } else if (timer == kAnimationTimer) {
    // No animation frame this tick leaves the status as it is; otherwise the pending word gets the
    // turning mark for the frame.
    if (std::optional<desktop::RunProgress::Animation> shown = self->run_.tickAnimation())
      setWindowText(self->areas_[shown->area].status,
                    std::string(desktop::areaStatusWord(desktop::AreaStatus::Pending)) + " " +
                        kTurningMarks[shown->frame]);
  }
}

} // namespace quorvane::winui
