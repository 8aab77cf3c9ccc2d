#pragma once
// The demo account signed in on the stand-in panel, through the real stand-in native library,
// with fresh cells for each test and the app's log lines collected.
#include "common/common_print.h"
#include "l10n/app_localizations.h"
#include "l10n/locale.h"
#include "loop.h"
#include "panel_fixture.h"
#include "providers/commerce.h"
#include "providers/container.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

namespace novarel::test {

using namespace std::chrono_literals;

class CommercePanelTest : public StandInPanelTest {
protected:
    void SetUp() override {
        // Failures carry the app's fixed texts, read in English here.
        AppLocalizations::load(Locale::fromTag(QStringLiteral("en")));
        StandInPanelTest::SetUp();
        logged = std::make_shared<Lines>();
        auto lines = logged;
        commonPrint().setAppLogSink([lines](LogLevel, const QString &text) {
            std::lock_guard lock(lines->mutex);
            lines->text += text.toStdString() + "\n";
        });
        app = std::make_unique<state::Container>(std::vector<state::Seed>{}, qtScheduler());
        run(cells().notifier(authProvider).login(panel::demoEmail, panel::demoPassword, false));
        ASSERT_TRUE(request().authorization.has_value());
    }
    void TearDown() override {
        for (const auto &path : {"/user/plan/fetch", "/user/order/fetch", "/user/order/detail", "/user/order/check",
                                 "/user/order/save", "/user/order/checkout", "/user/order/cancel",
                                 "/user/order/getPaymentMethod", "/user/coupon/check"})
            server->setFault(path, {});
        // Let the sign-in's background loads end before their cells go.
        test::spin(50ms);
        commonPrint().setAppLogSink({});
        app.reset();
        StandInPanelTest::TearDown();
    }

    state::Container &cells() { return *app; }

    template <typename T> T run(QCoro::Task<T> task) { return test::await(std::move(task), 40s); }
    void run(QCoro::Task<void> task) { test::await(std::move(task), 40s); }

    // The text a screen would show for the failure a task ends with.
    template <typename T> QString failureOf(QCoro::Task<T> task) {
        try {
            test::await(std::move(task), 40s);
        } catch (...) {
            return Request::userVisibleError(std::current_exception());
        }
        return QStringLiteral("(no failure)");
    }

    std::string logLines() {
        std::lock_guard lock(logged->mutex);
        return logged->text;
    }

    struct Lines {
        std::mutex mutex;
        std::string text;
    };
    std::shared_ptr<Lines> logged;
    std::unique_ptr<state::Container> app;
};

} // namespace novarel::test
