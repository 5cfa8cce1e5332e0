#include "Kestrapix/ScrollingFlow.h"

#include "KPEditorUI/EditorWindowController.h"
#include "KPLog/Log.h"
#include "KPPersistence/SettingKeys.h"
#include "KPPlatform/ApplicationIdentity.h"
#include "Kestrapix/AppDesktop.h"
#include "Kestrapix/CaptureRoad.h"
#include "Kestrapix/Confirmations.h"
#include "Kestrapix/Delivery.h"
#include "Kestrapix/PermissionPresenter.h"
#include "Kestrapix/StatusPanel.h"
#include "Kestrapix/TaskKeeper.h"

#include <QDateTime>
#include <QDir>
#include <QStringList>

#include <fmt/format.h>

namespace kp {

namespace {

// How often the wait for the input permission asks, how long it waits, and after how much asking it
// suggests a relaunch.
constexpr auto accessibilityPoll = std::chrono::milliseconds(400);
constexpr auto accessibilityWait = std::chrono::seconds(180);
constexpr int relaunchHintAfterMs = 20000;
// How long the desktop's dialog and the waiting panel take to leave the screen once answered: a desktop
// may animate both away (GNOME Shell for 150 ms), and the area's frozen picture is taken next.
constexpr auto dialogsGone = std::chrono::milliseconds(300);

QString decimal(std::int64_t value) {
    return QString::fromStdString(fmt::format("{}", value));
}

// The panel on screen for one scope, known to the flow meanwhile; once the application has gone
// (`gone`), its slot is no longer touched.
class PanelShown final {
public:
    PanelShown(StatusPanel*& slot, StatusPanel& panel, CancellationToken gone)
        : slot_(slot), panel_(panel), gone_(std::move(gone)) {
        slot_ = &panel_;
        panel_.show();
    }
    ~PanelShown() {
        panel_.hide();
        if (!gone_.isCancelled() && slot_ == &panel_) slot_ = nullptr;
    }
    PanelShown(const PanelShown&) = delete;
    PanelShown& operator=(const PanelShown&) = delete;

private:
    StatusPanel*& slot_;
    StatusPanel& panel_;
    CancellationToken gone_;
};

// Reads the screen for a scrolling capture whose status panel has no place beside the area: the panel
// goes for each read, and comes back once the frame is taken.
class ReadingAroundPanel final : public CaptureService {
public:
    ReadingAroundPanel(CaptureService& screen, StatusPanel& panel, ScrollingCaptureClock& clock)
        : screen_(screen), panel_(panel), clock_(clock) {}
    Task<CaptureOutcome> capture(CaptureRequest request) override {
        const bool shown = panel_.isShown();
        if (shown) {
            panel_.hide();
            // The window below needs a moment to draw what the panel covered.
            auto waiting = clock_.sleepUntil(clock_.now() + uncoveredRedraw, CancellationToken());
            (void)co_await waiting;
        }
        auto reading = screen_.capture(std::move(request));
        CaptureOutcome outcome = co_await reading;
        if (shown) panel_.show();
        co_return outcome;
    }

private:
    static constexpr auto uncoveredRedraw = std::chrono::milliseconds(60);
    CaptureService& screen_;
    StatusPanel& panel_;
    ScrollingCaptureClock& clock_;
};

const QString manualChoice = QStringLiteral("I'll Scroll It Myself");
const QString modeQuestion = QStringLiteral("How should the page be scrolled?");
const QString modeExplanation =
    QStringLiteral("Kestrapix captures a page taller than the screen by joining frames together as the page "
                   "scrolls.\n\nIt can scroll the window for you, which the X server allows through its "
                   "XTEST extension \u2014 used only while a capture is running, and only on the window you "
                   "pick. Or you can scroll yourself and it will watch, which needs no permission.");

} // namespace

ScrollingFlow::ScrollingFlow(Parts parts) : parts_(std::move(parts)) {}

void ScrollingFlow::captureScrolling() {
    parts_.road.runGated([this](CancellationToken gone) { return runScrolling(std::move(gone)); });
}

Task<void> ScrollingFlow::runScrolling(CancellationToken gone) {
    auto choosing = unlessGone(gone, chooseScrollMode(gone));
    const std::optional<std::optional<ScrollMode>> mode = co_await choosing;
    if (!mode || !*mode) co_return;
    // A session opened for the run ends with it, unless the application went first and took the driver.
    struct SessionClosing {
        ScrollDriver* driver;
        CancellationToken gone;
        ~SessionClosing() {
            if (driver && !gone.isCancelled()) driver->closeSession();
        }
    } const closing{**mode == ScrollMode::automatic ? parts_.scrollDriver : nullptr, gone};

    auto withdrawing = unlessGone(gone, parts_.confirmations.withdrawConfirmation());
    if (!co_await withdrawing) co_return;
    auto selecting = unlessGone(gone, parts_.areaSelection().selectRegion());
    const std::optional<AreaSelectionController::Outcome> selection = co_await selecting;
    if (!selection || !*selection || !**selection) co_return;
    const ScreenRect area = (**selection)->rect();

    ScrollMode current = **mode;
    // An automatic run that finds the window will not scroll for it can go on by hand, on the same area.
    for (;;) {
        const bool automatic = current == ScrollMode::automatic;
        const QString title =
            automatic ? QStringLiteral("Scrolling capture") : QStringLiteral("Scroll the page yourself");
        StatusPanel panel(title, area, &parts_.desktop);
        CaptureService& frames =
            automatic && parts_.automaticFrames ? *parts_.automaticFrames : parts_.captureService;
        ReadingAroundPanel aroundPanel(frames, panel, parts_.clock);
        ScrollingCaptureController controller(panel.hasPlace() ? frames : aroundPanel, *parts_.scrollDriver,
                                              *parts_.windowLocator, parts_.clock);
        if (!automatic) {
            panel.setText(QStringLiteral("Scroll the window \u00B7 click Done when finished"));
            panel.makeDoneButton();
        } else {
            // Ends the run after the frame in hand; what was stitched by then is delivered.
            QObject::connect(&panel, &StatusPanel::cancelled, &panel, [&controller] { controller.stop(); });
        }
        // With no place beside the area the tray says how far the run got, too.
        StatusItem* const tray = panel.hasPlace() ? nullptr : parts_.confirmations.statusItem();
        const bool onTray = tray != nullptr;
        if (onTray) tray->setToolTip(title + QStringLiteral("\u2026"));
        ScrollingCaptureController::Outcome outcome = std::unexpected(ScrollingCaptureError::cancelled());
        {
            const PanelShown shown(statusPanel_, panel, gone);
            // The capture service and the driver go with the environment: the run must end first.
            const CancellationRegistration ending = gone.onCancel([&controller] { controller.cancel(); });
            const auto onProgress = [&panel, tray, title](ScrollingCaptureController::Progress progress) {
                const QString line = decimal(progress.frames) + QStringLiteral(" frames \u00B7 ") +
                                     decimal(progress.rows) + QStringLiteral(" px");
                panel.setText(line);
                if (tray) tray->setToolTip(title + QStringLiteral(": ") + line);
            };
            ScrollingCaptureController::Options options;
            options.scrollSpeed = parts_.settings[Settings::scrollingSpeed];
            options.reverseScrollDirection = parts_.settings[Settings::reverseScrollDirection];
            options.maximumHeight = parts_.settings[Settings::scrollingMaxHeight];
            auto capturing = unlessGone(
                gone, automatic ? controller.capture(area, options, onProgress)
                                : controller.captureManually(
                                      area, options, [&panel] { return panel.wasCancelled(); }, onProgress));
            std::optional<ScrollingCaptureController::Outcome> captured = co_await capturing;
            if (!captured) co_return;
            outcome = std::move(*captured);
        }
        if (onTray) tray->setToolTip(QStringLiteral("Kestrapix"));
        if (outcome) {
            deliverScroll(*outcome, controller);
            co_return;
        }
        if (automatic && outcome.error().advisesScrollingByHand()) {
            // The advice names the choice, so the choice is offered with it; Return only dismisses, as a
            // press meant for the window being captured must not start a run by hand.
            const int answer = parts_.desktop.runAlert({QStringLiteral("The scrolling capture stopped"),
                                                        outcome.error().message(),
                                                        {manualChoice, QStringLiteral("OK")},
                                                        1});
            if (answer != 0) co_return;
            current = ScrollMode::manual;
            continue;
        }
        presentScrollFailure(outcome.error());
        co_return;
    }
}

Task<std::optional<ScrollingFlow::ScrollMode>> ScrollingFlow::chooseScrollMode(CancellationToken gone) {
    const ScrollDriver::Access access =
        parts_.scrollDriver ? parts_.scrollDriver->access() : ScrollDriver::Access::always;
    // Where the desktop lets no program post input, there is nothing to choose.
    if (access == ScrollDriver::Access::never) co_return ScrollMode::manual;
    // Where input comes in a session, one is opened for every run, whatever the desktop said before.
    if (access == ScrollDriver::Access::inSession) {
        auto opening = unlessGone(gone, openScrollSession(gone));
        co_return (co_await opening).value_or(std::nullopt);
    }
    // Someone who can already have the page scrolled for them is never offered to do it by hand.
    if (parts_.permissions.refreshAccessibility() == PermissionState::granted)
        co_return ScrollMode::automatic;
    const int answer = parts_.desktop.runAlert(
        {modeQuestion,
         modeExplanation,
         {manualChoice, QStringLiteral("Let Kestrapix Scroll"), QStringLiteral("Cancel")}});
    if (answer == 0) co_return ScrollMode::manual;
    if (answer != 1) co_return std::nullopt;
    if (!confirmSingleInstallation()) co_return std::nullopt;
    parts_.permissions.requestAccessibility();
    parts_.permissions.openSettings(PermissionKind::accessibility);
    auto waiting = unlessGone(gone, waitForAccessibility(gone));
    const std::optional<bool> granted = co_await waiting;
    if (!granted || !*granted) co_return std::nullopt;
    co_return ScrollMode::automatic;
}

Task<std::optional<ScrollingFlow::ScrollMode>> ScrollingFlow::openScrollSession(CancellationToken gone) {
    ScrollDriver& driver = *parts_.scrollDriver;
    bool opened = false;
    bool cancelled = false;
    // The desktop's own dialog asks, unless it remembers its answer; the panel says what is awaited.
    const bool asks = !driver.remembersGrant();
    {
        StatusPanel panel(QStringLiteral("Waiting for permission"), std::nullopt, &parts_.desktop);
        panel.setText(QStringLiteral("Allow Kestrapix to control the pointer in the desktop's dialog\u2026"));
        std::optional<PanelShown> shown;
        if (asks) shown.emplace(statusPanel_, panel, gone);
        CancellationSource stopping;
        const CancellationRegistration leaving = gone.onCancel([&stopping] { stopping.cancel(); });
        QObject::connect(&panel, &StatusPanel::cancelled, &panel, [&stopping] { stopping.cancel(); });
        auto opening = driver.openSession(stopping.token());
        opened = co_await opening;
        cancelled = panel.wasCancelled() || gone.isCancelled();
    }
    parts_.permissions.refreshAccessibility();
    if (opened && asks) {
        auto leaving = unlessGone(gone, parts_.clock.sleepUntil(parts_.clock.now() + dialogsGone, gone));
        if (!co_await leaving) co_return std::nullopt;
    }
    if (opened) co_return ScrollMode::automatic;
    if (cancelled) co_return std::nullopt;
    if (!driver.wasRefused()) {
        // The portal failed rather than said no: the page can still be scrolled by hand.
        qCWarning(kpCapture, "the desktop's remote control session did not start; scrolling by hand");
        co_return ScrollMode::manual;
    }
    const int answer = parts_.desktop.runAlert(
        {QStringLiteral("The desktop denied Kestrapix control of the pointer"),
         QStringLiteral(
             "Kestrapix scrolls other windows through the desktop's remote control of the pointer, "
             "which was denied, or withdrawn since it was allowed. The next scrolling capture asks "
             "again.\n\nYou can scroll the page yourself instead while Kestrapix watches."),
         {manualChoice, QStringLiteral("Cancel")},
         1});
    if (answer == 0) co_return ScrollMode::manual;
    co_return std::nullopt;
}

bool ScrollingFlow::confirmSingleInstallation() {
    const QStringList copies = parts_.permissions.duplicateInstallations();
    // One other copy is already enough to be started in place of this one.
    if (copies.isEmpty()) return true;
    QStringList lines;
    for (const QString& copy : copies)
        lines << QStringLiteral("  \u2022 ") + copy;
    const QString text =
        QStringLiteral("The desktop starts a particular copy of an app from its menu entry, and every copy "
                       "shows under the same name. Starting the wrong one looks like it worked and does "
                       "nothing.\n\nCopies found:\n") +
        lines.join(u'\n') +
        QStringLiteral("\n\nKeep the one you use, delete the rest and their menu entries, then try again.");
    const int answer = parts_.desktop.runAlert(
        {QStringLiteral("There is more than one copy of Kestrapix"),
         text,
         {QStringLiteral("Show Me"), QStringLiteral("Continue Anyway"), QStringLiteral("Cancel")}});
    if (answer == 0) {
        for (const QString& copy : copies)
            parts_.desktop.revealFile(copy);
        return false;
    }
    return answer == 1;
}

Task<bool> ScrollingFlow::waitForAccessibility(CancellationToken gone) {
    StatusPanel panel(QStringLiteral("Waiting for permission"), std::nullopt, &parts_.desktop);
    panel.setText(QStringLiteral("Turn on the X server's XTEST extension\u2026"));
    bool cancelled = false;
    {
        const PanelShown shown(statusPanel_, panel, gone);
        const auto deadline = parts_.clock.now() + accessibilityWait;
        int polledMs = 0;
        while (parts_.clock.now() < deadline && !panel.wasCancelled()) {
            if (parts_.permissions.refreshAccessibility() == PermissionState::granted) co_return true;
            auto sleeping =
                unlessGone(gone, parts_.clock.sleepUntil(parts_.clock.now() + accessibilityPoll, gone));
            if (!co_await sleeping) co_return false;
            polledMs += static_cast<int>(accessibilityPoll.count());
            if (polledMs == relaunchHintAfterMs)
                panel.setText(QStringLiteral("Still waiting \u2014 a relaunch may be needed."));
        }
        cancelled = panel.wasCancelled();
    }
    if (cancelled) co_return false;
    const QString text =
        QStringLiteral("Kestrapix scrolls other windows through the X server's XTEST extension, and this "
                       "display still does not offer it.\n\nLog in to an X11 session whose server has XTEST "
                       "turned on, then start this copy again:\n") +
        ApplicationIdentity::applicationPath();
    const int answer = parts_.desktop.runAlert(
        {QStringLiteral("Kestrapix still cannot post synthetic input"),
         text,
         {PermissionPresenter::openSettingsButton, QStringLiteral("Relaunch"), QStringLiteral("Cancel")}});
    if (answer == 0) parts_.permissions.openSettings(PermissionKind::accessibility);
    if (answer == 1) {
        if (auto relaunched = parts_.permissions.relaunch(); !relaunched)
            parts_.desktop.showNotice({QStringLiteral("Kestrapix could not relaunch"),
                                       PermissionBroker::message(relaunched.error()),
                                       {QStringLiteral("OK")}});
    }
    co_return false;
}

void ScrollingFlow::deliverScroll(const StitchResult& result, ScrollingCaptureController& controller) {
    if (result.rows == 0) {
        parts_.confirmations.announce(QStringLiteral("Nothing captured"),
                                      QStringLiteral("The page did not scroll."));
        return;
    }
    for (const std::string& warning : result.warnings)
        qCWarning(kpStitch, "stitch: %s", warning.c_str());
    const QString summary = decimal(result.frameCount) + QStringLiteral(" frames \u00B7 ") +
                            decimal(result.rows) + QStringLiteral("px tall");
    // What the user must hear first is that part of the page is missing, and why. The other warnings
    // (a look-alike stretch whose join the pixels confirmed) leave the page whole and go to the log only.
    const QString incompleteTitle = QStringLiteral("The page is incomplete");
    const std::optional<QString> why =
        result.incomplete ? std::optional(QString::fromStdString(*result.incomplete)) : std::nullopt;

    if (std::optional<RasterImage> image = controller.finishedImage()) {
        const PixelScale scale = image->pixelScale();
        // The editor, whatever "afterCapture" says: a stitched page is rarely right without a look.
        EditorWindowController& editor = parts_.openEditor(
            CaptureResult(std::move(*image), CaptureProvenance(QDateTime::currentDateTime(), std::nullopt,
                                                               scale, {}, std::nullopt, false)));
        if (why) {
            // It stays on the editor's line until dismissed: the notification may go unseen. The line is
            // short, so it takes the reason's first clause; the notification has the whole text.
            const qsizetype clause = why->indexOf(u';');
            editor.showFailure(incompleteTitle + QStringLiteral(". ") +
                               (clause > 0 ? why->left(clause) + u'.' : *why));
            parts_.confirmations.announce(incompleteTitle, *why);
        }
        return;
    }
    auto written = parts_.delivery.writeLongCapture(controller);
    if (written)
        parts_.confirmations.announce(
            QStringLiteral("Saved long capture"),
            why ? incompleteTitle + QStringLiteral(". ") + *why + u'\n' + summary : summary, *written);
    else
        parts_.confirmations.announce(QStringLiteral("Could not save"), written.error());
}

void ScrollingFlow::presentScrollFailure(const ScrollingCaptureError& error) {
    // In the log as well, for a failure nobody sat in front of (a full disk, a file-size limit).
    qCWarning(kpCapture, "scrolling capture stopped: %s", qPrintable(error.message()));
    parts_.desktop.runAlert(
        {QStringLiteral("The scrolling capture stopped"), error.message(), {QStringLiteral("OK")}});
}

} // namespace kp
