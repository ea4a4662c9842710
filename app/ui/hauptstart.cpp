// The program's start-up block and the single-instance test.
#include "app/ui/hauptstart.h"

#include <QLocalSocket>
#include <QStyleFactory>

#include <filesystem>

#include "app/core/crashreport.h"
#include "app/core/einstellungen.h"
#include "app/core/globlib.h"
#include "app/core/tambelib.h"
#include "app/ui/einstell.h"
#include "app/ui/haupt.h"
#include "app/ui/htmlhelp.h"
#include "app/ui/treerefresher.h"
#include "app/ui/vidlg.h"
#include "engine/sql/components/sessioncomponents.h"
#include "platform/win/prompt.h"
#include "platform/win/publishedwindow.h"

namespace app {

// ---------------------------------------------------------------- single instance

TSingleInstance::TSingleInstance(std::string name)
    : path_(platform::win::RemoteSocketFolder() + "/" + name) {}

TSingleInstance::~TSingleInstance() {
    if (server_) server_->close();
}

namespace {

bool AskEarlierInstance(const std::string& path) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(1000)) return false;
    socket.write("activate\n");
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return true;
}

}  // namespace

bool TSingleInstance::AlreadyRunning() {
    if (server_) return false;
    if (AskEarlierInstance(path_)) return true;
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(QString::fromStdString(path_))) {
        // A socket file left by a run that did not end: nobody answers it.
        QLocalServer::removeServer(QString::fromStdString(path_));
        if (!server->listen(QString::fromStdString(path_))) return AskEarlierInstance(path_);
    }
    QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            if (OnActivate) OnActivate();
        }
    });
    server_ = std::move(server);
    return false;
}

// ---------------------------------------------------------------- start-up

namespace {

// Writes 0 as the published handle on every way out of the start-up.
struct THandleGuard {
    ~THandleGuard() {
        if (frmHaupt) frmHaupt->UnpublishHandle();
    }
};

void BringToFront(QWidget& window) {
    if (window.isMinimized()) window.showNormal();
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace

int Vendaro2Main(int argc, char** argv) {
    // 1. The application object.
    TCrashGuardApplication application(argc, argv);
    if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
    platform::win::SetApplicationTitle("Vendaro2");
    QApplication::setApplicationName("Vendaro2");
    platform::win::InstallQtRemotePump();
    // 2. The crash reporter.
    SetupCrashReporter();
    InitVersionFlags();
    // 3. and 4. The settings: the global file is written back at every start.
    TKV_Einstellungen& settings = KV_Einstellungen();
    settings.ProgDir = "%APPL%\\";
    settings.WinDir = ExpandPath("%WIN%", "");
    settings.TempDir = ExpandPath("%TEMP%", "");
    settings.LoadSettings("ALL");
    settings.SaveSettings("SET");
    // 5. and 6. The main window.
    IsUpdating = true;
    auto window = std::make_unique<TfrmHaupt>();
    THandleGuard handleGuard;
    // 7. One instance only: an earlier one comes to the front.
    TSingleInstance instance;
    if (instance.AlreadyRunning()) return 0;
    instance.OnActivate = [w = window.get()] { BringToFront(*w); };
    window->PublishHandle();
    InitHelp();
    OfferPendingCrashReports();
    // 8. to 10. The splash and the contact addresses.
    window->InfoDialog.Execute();
    window->OrderMail = window->InfoDialog.GetOrderEMail();
    window->SupportMail = window->InfoDialog.GetSupportEMail();
    window->InfoMail = window->InfoDialog.GetInfoEMail();
    window->InfoDialog.UpdateStatus();
    // 11. The data module, loading with progress on the splash.
    auto dataModule = std::make_unique<TdmDB>(window.get());
    dmDB = dataModule.get();
    dataModule->DataModuleCreate();
    window->AttachDataModule(*dataModule);
    window->SwitchProgressToStatusBar();
    int exitCode = 0;
    if (DBError == 3) {
        // 12. No maker database: the settings dialog alone, then the end.
        if (TfrmInfoDialog* splash = window->InfoDialog.Window()) splash->close();
        {
            TfrmEinstell dialog(settings);
            dialog.exec();
        }
        dataModule->DataModuleDestroy();
        window->UnpublishHandle();
        window.reset();
        dmDB = nullptr;
        dataModule.reset();
    } else {
        // 13. and 14. The window, then the wait for the splash.
        window->show();
        window->repaint();
        while (window->InfoDialog.IsVisible()) QApplication::processEvents();
        // 15. and 16. The stored day of the last check, and the check when it is due.
        if (!window->Closed()) {
            TKV_VIDialog mainInstance;
            mainInstance.SetLastCheck(settings.UPDATECHECK);
            window->VersionCheckResult = mainInstance.ResultText();
            window->VersionCheck(false);
        }
        // 17. The message loop.
        // (A window closed while the splash was still up has ended the program.)
        if (!window->Closed()) exitCode = QApplication::exec();
        window->FormClose();
        window->UnpublishHandle();
        dataModule->DataModuleDestroy();
        window.reset();
        dmDB = nullptr;
        dataModule.reset();
    }
    TdxTreeListRefresher::FreeInstance();
    FinalizeHelp();
    korund::DefaultSession().Close();
    return exitCode;
}

}  // namespace app
