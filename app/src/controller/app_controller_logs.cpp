// AppController::exportLogs with the save-file picker, and AppController::clearEffect.
#include "controller/app_controller.h"
#include "common/app_path.h"
#include "common/completer.h"
#include "common/live_view_ext.h"
#include "common/utils.h"
#include "core/core_controller.h"
#include "providers/app.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace novarel {

namespace {

// The system's save dialog, opened without a nested event loop; its answer completes the wait.
QCoro::Task<std::optional<QString>> systemSaveDialog(QString suggestedName, QString startDir) {
    auto *dialog = new QFileDialog(nullptr, QString(), QDir(startDir).filePath(suggestedName));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // The dialog has no parent to free it, so it deletes itself when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Shared with the handlers because the destroyed signal can arrive after this coroutine has
    // moved on.
    auto answer = std::make_shared<Completer<std::optional<QString>>>();
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer](const QString &file) { answer->complete(file); });
    QObject::connect(dialog, &QDialog::rejected, dialog, [answer] { answer->complete(std::nullopt); });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer->complete(std::nullopt); });
    dialog->open();
    auto waiting = answer->wait();
    const auto chosen = co_await waiting;
    // The wait wraps the answer in a second optional; an empty outer one is treated like a
    // cancelled dialog.
    co_return chosen.value_or(std::nullopt);
}

// Creates missing folders, then writes through QSaveFile, which touches the target only in commit.
// On false, an existing file at the path still has its old content.
bool writeWhole(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void safeDelete(const QString &path) {
    if (QFileInfo::exists(path)) QFile::remove(path);
}

} // namespace

// Takes the first entry that is an existing folder, so the caller's order is the preference. With
// an empty string, a missing folder and an existing one, the third is returned; with none usable,
// the home folder.
QString saveStartFolder(const QStringList &folders) {
    // A dialog handed a folder that is not there opens in the working folder instead.
    for (const QString &folder : folders)
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    return QDir::homePath();
}

Picker::Picker(SavePathChooser choose) : choose_(std::move(choose)) {
    if (!choose_) choose_ = systemSaveDialog;
}

// Takes over the file at path: once the choosing has begun, it is deleted after a save, a cancel
// or a failure alike. A missing file is first created empty. Cancelling returns no value, while
// failing to read or write throws.
QCoro::Task<std::optional<QString>> Picker::saveFileWithPath(QString suggestedName, QString path) {
    if (!QFileInfo::exists(path) && !writeWhole(path, QByteArray())) throw std::runtime_error("cannot create the file to save");
    QStringList folders;
    try {
        // This lookup may throw; the documents folder is then the only candidate.
        folders << appPath().downloadDirPath();
    } catch (const std::exception &) {
    }
    folders << QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString startDir = saveStartFolder(folders);
    std::optional<QString> chosen;
    try {
        auto choosing = choose_(suggestedName, startDir);
        chosen = co_await choosing;
        if (chosen) {
            // Replaces a file at the chosen path in one rename, so a failure leaves it whole.
            QFile source(path);
            if (!source.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the file to save");
            if (!writeWhole(*chosen, source.readAll()))
                throw std::runtime_error("cannot write " + chosen->toStdString());
        }
    } catch (...) {
        safeDelete(path); // the temporary file goes also when the copy fails
        throw;
    }
    safeDelete(path);
    co_return chosen;
}

// Returns false when the user cancels the dialog, and throws when a file cannot be written. The
// logs are read once at the start, so entries added while the dialog is open are not in the
// export.
QCoro::Task<bool> AppController::exportLogs() {
    const FixedList<Log> logs = ref().read(logsProvider);
    auto encoding = encodeLogsTask(List<Log>(*logs.list()));
    const std::string text = co_await encoding;
    const QString temp = appPath().tempFilePath();
    if (!writeWhole(temp, QByteArray::fromStdString(text))) {
        // The picker has not been given this file yet, so it must be removed here; after the call
        // below the picker deletes it.
        safeDelete(temp);
        throw std::runtime_error("cannot write the log export");
    }
    Picker picker(hooks.chooseSavePath);
    auto saving = picker.saveFileWithPath(QString::fromStdString(Utils::logFile()), temp);
    const std::optional<QString> chosen = co_await saving;
    co_return chosen.has_value();
}

// The profile file is removed directly, while the providers folder is removed by a request to the
// engine, whose reply is not examined.
QCoro::Task<void> AppController::clearEffect() {
    const QString id = QStringLiteral("0");
    safeDelete(appPath().getProfilePath(id));
    auto deleting = coreController().deleteFile(appPath().getProvidersDirPath(id).toStdString());
    co_await deleting;
}

} // namespace novarel
