#pragma once
// The engine control channel: the loopback listener, the attached engine connection, the
// commands that await a reply and the engine child process.
#include "common/completer.h"
#include "core/core_handler_interface.h"
#include "core/incoming.h"
#include "platform/engine_admission.h"
#include "platform/engine_peer.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace novarel {

// How the app reaches the helper service that can start the engine with raised rights.
// Until a client is plugged in, the service counts as not usable and stopping is a no-op.
struct CoreHelperSeam {
    std::function<QCoro::Task<bool>()> checkIsAdmin;
    std::function<QCoro::Task<bool>(QString arg)> startCoreByHelper;
    std::function<QCoro::Task<bool>()> stopCoreByHelper;
};

class CoreService : public QObject, public CoreHandlerInterface {
    Q_OBJECT
public:
    static CoreService &instance();

    // Waits for the listener and starts the engine; the empty text when started. A child
    // that cannot be created, exits before it connects or does not connect in time is an
    // error of this call.
    QCoro::Task<QString> preload();
    QCoro::Task<void> start();
    bool isCompleted() const { return _connection.isCompleted(); }
    // Stops the engine; false when there was nothing to stop. With waitForEnd, also waits
    // (bounded) until the connection that was attached has ended.
    QCoro::Task<bool> shutdown(bool waitForEnd);
    QCoro::Task<bool> destroy();

    QCoro::Task<void> sendMessage(std::string text);
    void handleResult(const ActionResult &result);
    void handleResult(ActionResult &&result);

    // The program started in process mode; by default "NovarelCore.exe" beside the app.
    void setEnginePath(QString path) { enginePath_ = std::move(path); }
    QString enginePath() const;
    void setHelperSeam(CoreHelperSeam seam) { helper_ = std::move(seam); }
    // How long a start waits for the child to connect back.
    void setStartTimeout(std::chrono::milliseconds bound) { startTimeout_ = bound; }
    // The control port once the listener is bound, else 0.
    quint16 port() const;
    // Commands still awaiting their reply (an entry that gets none goes 300 ms after its
    // time-out).
    std::size_t pendingCommandCount() const { return _pendingCommands.size(); }
    // The most the app takes off the engine connection at once: the socket buffers no more,
    // and each pass of the loop reads one slice of it.
    static constexpr qint64 kReadSlice = 128 * 1024;
    // The slice of the connections accepted from now on.
    void setReadSlice(qint64 bytes) { readSlice_ = bytes; }
    // The most raw engine bytes held in the app at the start of one read since the last call.
    std::size_t takeLargestHeldBytes() { return std::exchange(largestHeldBytes_, 0); }
    // After a refused connection is logged, further refusals within this time are only
    // counted, and the count is logged when it passes (or when an engine attaches). Setting
    // it ends the window in progress.
    void setRefusalLogWindow(std::chrono::milliseconds window);
    // Connections the control port has dealt with (taken, held or closed) since the process
    // began.
    std::uint64_t connectionsDealtWith() const { return connectionsDealtWith_; }
    // The most connections one pass of the loop takes off the control port, and how long one
    // pass may spend judging them; the rest wait for the next pass, so a flood of dials from
    // anyone leaves the loop turning.
    static constexpr std::size_t kAdmitBatch = 32;
    static constexpr std::chrono::milliseconds kAdmitBudget{4};

protected:
    QCoro::Task<bool> waitForConnection(std::chrono::milliseconds bound) override;
    QCoro::Task<std::optional<ReplyValue>> invoke(ActionMethod method, Json data,
                                                  std::chrono::milliseconds timeout) override;

private:
    struct Attached {
        QPointer<QTcpSocket> socket;
        LineSplitter splitter;
        Completer<bool> ended;
        bool closedByApp = false;
        bool readPosted = false; // a pass reading the rest of a backlog is queued
        qint64 slice = kReadSlice;
    };
    struct Pending {
        Completer<ReplyValue> completer;
        ReplyKind kind;
    };

    CoreService();
    QCoro::Task<void> _initServer();
    void onNewConnection();
    QCoro::Task<void> _attachSocket(QTcpSocket *socket);
    QCoro::Task<void> _destroySocket();
    void onReadable(const std::shared_ptr<Attached> &attached);
    // Takes at most one slice of the connection's bytes and handles the lines it completes.
    void readSlice(const std::shared_ptr<Attached> &attached);
    // Queues a pass reading the next slice, unless one is queued already.
    void postRead(const std::shared_ptr<Attached> &attached);
    void onEnded(const std::shared_ptr<Attached> &attached);
    void handleIncoming(std::string line);
    // Holds the commands written until the loop's next pass and then writes them together.
    void gatherOutgoing();
    // Completes a command's entry with no value if still open and removes it, `after` from
    // now; the entries are kept in order of their deadline under one timer.
    void scheduleCleanUp(std::string id, std::chrono::milliseconds after);
    void armCleanUpTimer();
    void runCleanUps();
    QCoro::Task<void> handleLine(std::string line);
    void _handleInvokeCrashEvent();
    void _clearCompleter();
    void killEngineProcess();
    // Queues a pass that deals with the connections accepted so far, unless one is queued.
    void postAdmission();
    // Deals with one batch of accepted connections, the dialling ends of all of them looked up
    // together.
    void admitBatch();
    // Takes, holds or closes one accepted connection, as the start in progress allows; `probe`
    // tells who dialled it.
    void admit(QTcpSocket *socket, SystemPeerProbe &probe);
    // The engine this start launched; connections are judged against it from now on.
    AwaitedEngine awaitedEngine(std::optional<std::int64_t> child) const;
    // The helper service has started the engine: the first held connection is taken, the
    // rest are closed.
    void takeHeld();
    void closeHeld(const char *why);
    // Closes `socket`; `why` (said after "closed a connection ") is asked only for a refusal
    // that is logged one by one.
    void refuse(QTcpSocket *socket, const std::function<std::string()> &why);
    void logUnloggedRefusals();

    Completer<QTcpServer *> _listenerReady;
    Completer<std::shared_ptr<Attached>> _connection;
    std::shared_ptr<Attached> attached_;
    std::map<std::string, Pending> _pendingCommands;
    std::multimap<std::chrono::steady_clock::time_point, std::string> cleanUps_;
    QTimer cleanUpTimer_;
    // Restarted by each read that brought a line longer than a kept log entry; when it fires,
    // freed memory goes back to the system.
    QTimer releaseAfterLongLines_;
    static constexpr std::chrono::milliseconds kReleaseAfterLongLines{1000};
    QPointer<QProcess> _engineProcess;
    // Commands written and still awaiting their reply or time-out.
    int commandsInFlight_ = 0;
    bool gatheringOutgoing_ = false;
    qint64 readSlice_ = kReadSlice;
    std::size_t largestHeldBytes_ = 0;

    // What the control port waits for: nothing (every connection is closed); a start whose
    // engine is not launched yet (nothing that dials then can be that engine); the helper
    // service's launch, which names no process (connections that would pass are held until
    // it answers); or the launched engine, whose connection is the one the start takes.
    enum class Awaiting { nothing, launch, helperLaunch, engine };
    Awaiting awaiting_ = Awaiting::nothing;
    AwaitedEngine awaited_;
    std::vector<QPointer<QTcpSocket>> held_;
    // Connections taken off the listener and not yet dealt with: what one pass's budget left.
    std::vector<QPointer<QTcpSocket>> accepted_;
    bool admissionPosted_ = false;
    std::uint64_t connectionsDealtWith_ = 0;
    // Refused connections, logged one line per window with a count of the rest, so a flood of
    // dials cannot fill the log.
    QTimer refusalLogTimer_;
    std::chrono::milliseconds refusalLogWindow_{std::chrono::minutes(1)};
    std::uint64_t unloggedRefusals_ = 0;
    // A start that waits for its engine to connect: the outcome (empty text = connected,
    // else the reason it ended).
    std::optional<Completer<std::string>> startOutcome_;
    // Counts starts; only the newest one may touch the start state above.
    std::uint64_t startGeneration_ = 0;

    QString enginePath_;
    CoreHelperSeam helper_;
    std::chrono::milliseconds startTimeout_{10000};
};

inline CoreService &coreService() { return CoreService::instance(); }

// Ends the process when a step the app cannot run without fails (no control port, no geo
// data). The default exits with code 0 after the log line; tests replace it.
void setCoreExitHandler(std::function<void(int)> handler);
void exitForCoreFailure(const std::string &reason);

} // namespace novarel
