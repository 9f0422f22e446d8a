#include "ostrel/qt.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <thread>

#include <ostrel/runtime/application.hpp>
#include <ostrel/runtime/exceptions.hpp>

namespace Ostrel {

namespace {

const char* const ServerName = "ostrel-gui-thread";

// Lives in Qt's main thread as a child of the application: the wake callback
// posts an event to it, which Qt delivers in its event loop. When the
// application goes, the callback is withdrawn first; events posted before
// that are dropped with this object.
class TQtEventLoopServer : public QObject {
public:
    explicit TQtEventLoopServer(QObject* Parent)
        : QObject(Parent), FWake(static_cast<QEvent::Type>(QEvent::registerEventType())) {
        setObjectName(ServerName);
        // postEvent is safe from any thread and returns at once, as a wake
        // callback must. A plain event, which only Qt reads and frees: a
        // queued call would carry an object made in this thread and freed
        // in the GUI thread, handed over by locks inside Qt that a thread
        // checker cannot see.
        Application->SetWakeCallback([this] { QCoreApplication::postEvent(this, new QEvent(FWake)); });
    }
    // Once this returns, no wake is running or comes again.
    ~TQtEventLoopServer() override { Application->SetWakeCallback(nullptr); }

protected:
    // Qt hands events of the program's own types here.
    void customEvent(QEvent*) override { Application->ProcessMessages(); }

private:
    const QEvent::Type FWake;
};

}  // namespace

void ServeInQtEventLoop() {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) throw Exception("ServeInQtEventLoop: no QCoreApplication exists yet");
    if (QThread::currentThread() != application->thread())
        throw Exception("ServeInQtEventLoop: must be called in Qt's main thread");
    if (application->findChild<QObject*>(ServerName, Qt::FindDirectChildrenOnly)) return;

    Application->SetGuiThread(std::this_thread::get_id());
    new TQtEventLoopServer(application);
}

}  // namespace Ostrel
