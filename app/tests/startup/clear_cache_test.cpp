// A preference store that cannot be read: start-up asks whether to clear the cache and exits
// whatever the answer; only a confirm deletes the store's file.
#include "common/app_path.h"
#include "common/common_print.h"
#include "controller/app_controller.h"
#include "global_state.h"
#include "loop.h"
#include "providers/app.h"
#include "providers/preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

struct Asked {
    QString title;
    QString text;
};

std::vector<Asked> asked;
std::optional<bool> answer;
int exits = 0;

QByteArray readAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

} // namespace

TEST(ClearCacheTest, CancelKeepsTheStoreConfirmDeletesItBothExit) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const QByteArray corrupt = "{\"version\": 1, \"config\": ";
    QDir().mkpath(appPath().homeDirPath());
    {
        // Written before the process-wide store first reads it.
        QFile store(appPath().preferencesStorePath());
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        store.write(corrupt);
    }
    commonPrint().lockAcquired();

    Presenter presenter;
    presenter.showNotifier = [](const QString &) {};
    presenter.showMessage = [](std::vector<MessageText> message, ShowMessageOptions options) -> QCoro::Task<std::optional<bool>> {
        asked.push_back({options.title.value_or(QString()).text(), message.empty() ? QString() : message[0].text.text()});
        co_return answer;
    };
    globalState().setPresenter(presenter);
    auto &controller = appController();
    controller.hooks.connectEngine = false;
    controller.hooks.loadCloudConfig = false;
    controller.hooks.exitProcess = [] { ++exits; };
    controller.hooks.forceExit = [] {};
    controller.hooks.stopSystemProxy = []() -> QCoro::Task<void> { co_return; };
    controller.hooks.destroyCore = []() -> QCoro::Task<void> { co_return; };

    state::Container *cells = test::await(globalState().init(10));
    ASSERT_FALSE(preferences().isInit());

    // Cancel: the store stays as it was, the app exits before start-up goes on.
    answer = false;
    QWidget context;
    test::await(controller.attach(&context, cells), 20s);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("tip")); // the catalogue's English text of "tip"
    EXPECT_EQ(asked[0].text, QStringLiteral("The cache is corrupt. Do you want to clear it?"));
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(readAll(preferences().path()), corrupt);
    EXPECT_FALSE(cells->read(initProvider));

    // Confirm: the file goes; a dismissed dialog counts as no confirm.
    answer = std::nullopt;
    test::await(controller._handleFailedPreference(), 20s);
    EXPECT_TRUE(QFile::exists(preferences().path()));
    answer = true;
    test::await(controller._handleFailedPreference(), 20s);
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_FALSE(QFile::exists(preferences().path()));
    // A later start finds a fresh, usable store.
    EXPECT_TRUE(Preferences(preferences().path()).isInit());
}
