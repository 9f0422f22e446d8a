#include "ostrel/qt.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <thread>

#include <ostrel/runtime/application.hpp>
#include <ostrel/runtime/exceptions.hpp>

namespace Ostrel {

namespace {

const char* const ServerName = "ostrel-gui-thread";

// Lives in Qt's main thread as a child of the application: the wake callback
// queues a call to it, which Qt runs in its event loop. When the application
// goes, the callback is withdrawn first; calls queued before that are
// dropped with this object.
class TQtEventLoopServer : public QObject {
public:
    explicit TQtEventLoopServer(QObject* Parent) : QObject(Parent) {
        setObjectName(ServerName);
        // invokeMethod only posts an event, which is safe from any thread,
        // and returns at once, as a wake callback must.
        Application->SetWakeCallback([this] {
            QMetaObject::invokeMethod(
                this, [] { Application->ProcessMessages(); }, Qt::QueuedConnection);
        });
    }
    // Once this returns, no wake is running or comes again.
    ~TQtEventLoopServer() override { Application->SetWakeCallback(nullptr); }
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
