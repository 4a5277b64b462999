#include "WIce/C_WriterCheckDlg.h"

HRESULT C_WriterCheckDlg::Check(platform::IPrompt& prompt) {
    // The box has no range check of its own to ask: the check cannot pass.
    prompt.Ask(nullptr, kFailText, kCaption, MB_OK | MB_ICONERROR);
    m_result = E_FAIL;
    return m_result;
}
