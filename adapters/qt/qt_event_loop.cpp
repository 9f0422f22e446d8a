#include "ostrel/qt.hpp"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <thread>

#include <ostrel/classes/application.hpp>
#include <ostrel/classes/exceptions.hpp>

namespace Ostrel {

namespace {

const char* const NotifierName = "ostrel-gui-thread";

}  // namespace

void ServeInQtEventLoop() {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) throw Exception("ServeInQtEventLoop: no QCoreApplication exists yet");
    if (QThread::currentThread() != application->thread())
        throw Exception("ServeInQtEventLoop: must be called in Qt's main thread");
    if (application->findChild<QSocketNotifier*>(NotifierName, Qt::FindDirectChildrenOnly)) return;

    Application->SetGuiThread(std::this_thread::get_id());
    // Level-triggered: while calls are left for the next turn the handle
    // stays ready, and Qt serves its other sources in between.
    auto* notifier = new QSocketNotifier(Application->WakeHandle(), QSocketNotifier::Read, application);
    notifier->setObjectName(NotifierName);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { Application->ProcessMessages(); });
}

}  // namespace Ostrel
