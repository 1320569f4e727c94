/*
 * Checks a splash window from its first appearance to a login attempt and a close request. Each
 * test builds the window on a fake platform backend, acts on it through clicks, events or signals,
 * and reads back its widgets. Time and threads are kept under control: the reveal animation is
 * paused and set to chosen times, and errors sent from another thread are checked before and after
 * the event loop runs. Login goes from progress to an optional address to an error, which makes
 * the button usable again.
 */
#include <gtest/gtest.h>
#include <QAbstractAnimation>
#include <QApplication>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <thread>
#include <vector>

#include "gui_base/theme.h"
#include "support/fake_backend.h"
#include "support/ui_wait.h"
#include "ui/shell/splash_screen.h"
#include "ui/widgets/login_address_box.h"

namespace quillane {
namespace {

using testing::FakeBackend;
using testing::run_events_until;

TEST(SplashScreen, IsCentredInTheAvailableAreaRoundingDown) {
    struct Case {
        const char* name;
        QRect area;
        QPoint expected;
    };
    // The window is 400 by 500, so the first case gives (1920 - 400) / 2 = 760 and (1040 - 500) /
    // 2 = 270. The third leaves -1 on each axis, and half of that must round down to -1, where
    // plain integer division would give 0. The last adds the area's own origin: -1280 + 440 = -840
    // and -200 + 262 = 62.
    const std::vector<Case> cases{
        {"full-hd primary above a task bar", QRect(0, 0, 1920, 1040), QPoint(760, 270)},
        {"second screen to the right", QRect(1920, 0, 1281, 985), QPoint(1920 + 440, 242)},
        {"area narrower and lower than the window", QRect(0, 0, 399, 499), QPoint(-1, -1)},
        {"area above and left of the origin", QRect(-1280, -200, 1280, 1024), QPoint(-840, 62)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplashScreen::centred_position(c.area), c.expected);
    }
}

TEST(SplashScreen, RevealSlidesTheLogoUpThenFadesTheButtonsIn) {
    FakeBackend platform;
    SplashScreen splash(&platform);
    // Before the first show the buttons are already transparent and the spacer is at its full
    // height, so no frame can flash the final state.
    EXPECT_DOUBLE_EQ(splash.buttons_opacity()->opacity(), 0.0);
    EXPECT_EQ(splash.top_spacer()->height(), SplashScreen::SPACER_START_HEIGHT);
    splash.show();
    QAbstractAnimation* reveal = splash.reveal_animation();
    ASSERT_EQ(reveal->state(), QAbstractAnimation::Running);
    EXPECT_EQ(reveal->totalDuration(), 1400);
    // Driven by its clock instead of waited for.
    reveal->pause();

    struct Case {
        int ms;
        int spacer;      // both height bounds of the top spacer
        double opacity;  // of the button container
    };
    // The values fit a slide from 800 to 1300 ms and a fade from 1000 to 1400 ms. At 1050 ms the
    // slide is half done, so the spacer has lost 87.5 of its 100 pixels and stands near 52. The
    // fade is then one eighth done, which gives 1 - 0.875 cubed, about 0.33. Going from 1050 back
    // to 999 also shows that the state depends on the time alone.
    const std::vector<Case> cases{
        {0, 140, 0.0},
        {799, 140, 0.0},
        // Out-cubic: half the slide's time covers seven eighths of its way.
        {1050, 52, 1.0 - 0.875 * 0.875 * 0.875},
        {999, 61, 0.0},
        {1300, 40, 1.0 - 0.25 * 0.25 * 0.25},
        {1400, 40, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        reveal->setCurrentTime(c.ms);
        // One pixel of tolerance absorbs the rounding of the eased value to whole pixels.
        EXPECT_NEAR(splash.top_spacer()->maximumHeight(), c.spacer, 1);
        // Equal bounds fix the height, so the layout can neither stretch nor squeeze the spacer
        // during the slide.
        EXPECT_EQ(splash.top_spacer()->minimumHeight(), splash.top_spacer()->maximumHeight());
        EXPECT_NEAR(splash.buttons_opacity()->opacity(), c.opacity, 0.01);
    }
    // The whole content moved up with the spacer.
    splash.layout()->activate();
    // The real height follows the bounds only after a layout pass, which is forced just above
    // instead of waiting for the event loop.
    EXPECT_EQ(splash.top_spacer()->height(), SplashScreen::SPACER_END_HEIGHT);
    // QRect::bottom() is one less than the true edge, hence the + 1. The spacer begins 24 pixels
    // down and is 40 high.
    EXPECT_EQ(splash.top_spacer()->geometry().bottom() + 1, 24 + 40);
}

TEST(SplashScreen, FirstShowAsksForTheShadowAndStartsFromTheHiddenState) {
    FakeBackend platform;
    SplashScreen splash(&platform);
    EXPECT_TRUE(platform.shadows().empty());
    splash.show();
    splash.hide();
    splash.show();
    // Two shows must lead to a single request, made for this window's own id.
    ASSERT_EQ(platform.shadows().size(), 1u);
    EXPECT_EQ(platform.shadows().front(), static_cast<WindowId>(splash.winId()));

    EXPECT_TRUE(splash.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(splash.size(), QSize(400, 500));
    // The 28 pixel button ends at 364 + 28 = 392, which leaves 8 pixels to the right edge, the
    // same as at the top.
    EXPECT_EQ(splash.close_button()->geometry(), QRect(364, 8, 28, 28));
    EXPECT_TRUE(splash.status_label()->isHidden());
    EXPECT_EQ(splash.login_button()->width(), 280);
    EXPECT_EQ(splash.offline_button()->text(), QString::fromUtf8("Use offline  \u2192"));
}

// Sends a mouse event at a point on the screen, given relative to origin.
void send_mouse(QWidget& widget, QPoint origin, QEvent::Type type, QPoint at, Qt::MouseButton button,
                Qt::MouseButtons held) {
    // The global point is tied to the fixed origin and the local one to where the window is now,
    // as with a real cursor over a moving window. With the origin at (300, 200) and the window
    // already dragged by (10, 5), a point at (150, 219) is global (450, 419) but local (140, 214).
    const QPoint global = origin + at;
    const QPoint local = global - widget.pos();
    QMouseEvent event(type, QPointF(local), QPointF(global), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

TEST(SplashScreen, OnlyALeftPressNearTheTopDragsTheWindow) {
    struct Case {
        const char* name;
        int press_y;
        Qt::MouseButton button;
        bool drags;
    };
    // 199 and 200 mark the limit: the drag zone is the top 200 pixels, counted from 0.
    const std::vector<Case> cases{
        {"left press at 199 px", 199, Qt::LeftButton, true},  {"left press at the top edge", 0, Qt::LeftButton, true},
        {"left press at 200 px", 200, Qt::LeftButton, false}, {"left press near the foot", 480, Qt::LeftButton, false},
        {"right press at 10 px", 10, Qt::RightButton, false},
    };
    FakeBackend platform;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so no drag state carries over from the one before.
        SplashScreen splash(&platform);
        splash.show();
        splash.move(300, 200);
        const QPoint start = splash.pos();
        const QPoint press(120, c.press_y);
        send_mouse(splash, start, QEvent::MouseButtonPress, press, c.button, c.button);
        // Each move goes by the cursor's place, relative to where the press caught the window.
        send_mouse(splash, start, QEvent::MouseMove, press + QPoint(10, 5), Qt::NoButton, c.button);
        send_mouse(splash, start, QEvent::MouseMove, press + QPoint(30, 20), Qt::NoButton, c.button);
        send_mouse(splash, start, QEvent::MouseButtonRelease, press + QPoint(30, 20), c.button, Qt::NoButton);
        // The result is the last offset, (30, 20), and not the sum of both moves, (40, 25). A drag
        // that added up distances would fail here.
        EXPECT_EQ(splash.pos(), c.drags ? start + QPoint(30, 20) : start);
        // After the release moves no longer drag.
        const QPoint after = splash.pos();
        send_mouse(splash, start, QEvent::MouseMove, press + QPoint(80, 80), Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(splash.pos(), after);
    }
}

TEST(SplashScreen, ErrorsFromTheLoginThreadArriveQueuedAndLoginIsOfferedAgain) {
    FakeBackend platform;
    SplashScreen splash(&platform);
    splash.show();
    QSignalSpy offline(&splash, &SplashScreen::offline_clicked);

    struct Attempt {
        QString error;
    };
    // The second error replaces the first; an empty one still shows the status line.
    const std::vector<Attempt> attempts{{"Login failed"}, {"Token exchange failed: 500"}, {""}};
    // All attempts use the same window, so each later round also shows that show_login_progress
    // clears the text and error style left by the round before.
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.error.toStdString());
        splash.show_login_progress();
        EXPECT_FALSE(splash.login_button()->isEnabled());
        EXPECT_EQ(splash.login_button()->text(), "Waiting for browser...");
        EXPECT_EQ(splash.status_label()->text(), "Complete login in your browser");
        EXPECT_TRUE(splash.status_label()->styleSheet().isEmpty());
        EXPECT_FALSE(splash.status_label()->isHidden());
        // Offline stays available while the login waits.
        EXPECT_TRUE(splash.offline_button()->isEnabled());
        QTest::mouseClick(splash.offline_button(), Qt::LeftButton);

        // The signal is sent from a thread without Qt's event loop. Joining at once ends that
        // thread before the checks, so any change seen later must come from the queued delivery.
        std::thread login([&] { emit splash.login_error(attempt.error); });
        login.join();
        // Nothing was touched on the login thread.
        EXPECT_FALSE(splash.login_button()->isEnabled());
        EXPECT_EQ(splash.status_label()->text(), "Complete login in your browser");

        // Handling events is what delivers the error. The enabled button serves as the sign that
        // the handler has run.
        ASSERT_TRUE(run_events_until([&] { return splash.login_button()->isEnabled(); }));
        EXPECT_EQ(splash.login_button()->text(), "Log in with Quillane");
        EXPECT_EQ(splash.status_label()->text(), attempt.error);
        EXPECT_TRUE(splash.status_label()->styleSheet().contains(theme::ERROR));
        EXPECT_FALSE(splash.status_label()->isHidden());
    }
    // One click in each of the three rounds, and none of them was lost while a login was waiting.
    EXPECT_EQ(offline.count(), 3);
}

// Without a browser the address stands in for the hint, copyable; a failure takes it away again.
// A note says when the sign-in cannot outlast the run.
TEST(SplashScreen, WithoutABrowserTheAddressShowsWithACopyButton) {
    FakeBackend platform;
    SplashScreen splash(&platform);
    // isHidden works before the window is shown, whereas isVisible would be false for every child
    // at this point.
    EXPECT_TRUE(splash.note_label()->isHidden());
    splash.set_note("kept for this run only");
    splash.show();
    EXPECT_FALSE(splash.note_label()->isHidden());
    EXPECT_EQ(splash.note_label()->text(), "kept for this run only");

    splash.show_login_progress();
    // Progress alone does not bring up the address; that takes the separate call below.
    EXPECT_TRUE(splash.address_box()->isHidden());
    // The address contains markup characters, so the field and the clipboard must both return it
    // unchanged.
    const QString url = "https://quillane.example/api/oauth/authorize?state=abc<b>";
    splash.show_login_address(url);
    EXPECT_TRUE(splash.status_label()->isHidden());
    EXPECT_FALSE(splash.address_box()->isHidden());
    EXPECT_EQ(splash.address_box()->address_field()->text(), url);
    QTest::mouseClick(splash.address_box()->copy_button(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), url);

    // Sent on the window's own thread this time, so the handler has run when emit returns and no
    // events need handling first.
    emit splash.login_error("Login timed out. Please try again.");
    EXPECT_TRUE(splash.address_box()->isHidden());
    EXPECT_FALSE(splash.status_label()->isHidden());
}

TEST(SplashScreen, AWindowCloseRequestIsTheCloseCross) {
    FakeBackend platform;
    SplashScreen splash(&platform);
    splash.show();
    QSignalSpy closed(&splash, &SplashScreen::close_clicked);
    QTest::mouseClick(splash.close_button(), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
    // close() returns false because the request is refused. It is passed on as close_clicked,
    // which raises the count from 1 to 2 while the window stays visible.
    EXPECT_FALSE(splash.close());  // the owner hides it once the choice is handled
    EXPECT_EQ(closed.count(), 2);
    EXPECT_TRUE(splash.isVisible());
}

}  // namespace
}  // namespace quillane
