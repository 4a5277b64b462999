/*
 * Routes one version checker message by the code in wParam to the notice or to the host's
 * callbacks. The print and script codes use the payload as plain text, while the notice and
 * progress codes unpack a record from it. An unknown code does nothing, and an empty callback is
 * skipped.
 */
#include "App/Update/VersionCheckMessage.h"

#include "App/Update/CVersionChecker.h"

LRESULT OnVersionCheckMsg(const platform::Message& message, CDlgVersionUpdate& notice,
                          const sVersionCheckHost& host) {
    auto print = [&](const std::string& text) {
        if (host.Print) {
            host.Print(text);
        }
    };
    switch (message.wParam) {
    case CVersionChecker::CodeError:
        print("[Error] " + message.payload + "\n");
        break;
    case CVersionChecker::CodeLog:
        print("[Information] " + message.payload + "\n");
        break;
    case CVersionChecker::CodeUpdateAvailable:
        if (host.PlaceNotice) {
            host.PlaceNotice();
        }
        notice.ShowNotice(sVersionNotice::Unpack(message.payload));
        break;
    case CVersionChecker::CodeBatchReady:
        print("[Install Batch File] \"" + message.payload + "\"\n");
        // The script is handed over before the close request, so it is already kept when closing
        // ends the program.
        if (host.SetPendingRunFile) {
            host.SetPendingRunFile(message.payload);
        }
        if (host.Close) {
            host.Close();
        }
        break;
    case CVersionChecker::CodeProgress:
        notice.ShowProgress(sVersionProgress::Unpack(message.payload));
        break;
    default:
        break;
    }
    return 0;
}
