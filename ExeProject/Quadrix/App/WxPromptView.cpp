/*
 * Shows prompts as wx message dialogs and brings questions from other threads to the thread that
 * owns the target. Ask calls ShowDialog directly on that thread; elsewhere it sends a message
 * whose handler calls ShowDialog and returns the button as the result. The wakeup makes the wx
 * event loop pump such messages.
 */
#include "App/WxPromptView.h"

#include "Dialogs/WxTextView.h"
#include "Settings/sGlobalSetting.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include <string>
#include <thread>

namespace {

constexpr UINT kAskMessage = WM_USER + 0x7F0;
constexpr UINT kIconQuestion = 0x00000020;

// Lives on the asker's stack and travels as a pointer in lParam, so neither it nor the texts it
// views may go before Send returns.
struct sQuestion {
    std::string_view text;
    std::string_view caption;
    UINT style;
};

} // namespace

WxPromptView::WxPromptView()
    : m_target([](const platform::Message& message) -> LRESULT {
          if (message.id != kAskMessage) {
              return 0;
          }
          const auto* question = reinterpret_cast<const sQuestion*>(message.lParam);
          return ShowDialog(question->text, question->caption, question->style);
      }) {
    // Queued messages are not wx events, so CallAfter schedules the pumping inside the event loop.
    m_target.SetWakeup([] {
        if (wxTheApp != nullptr) {
            wxTheApp->CallAfter([] { platform::PumpThreadMessages(); });
        }
    });
    // Installed last, so the prompt is reachable only once its target can be woken.
    m_scope.emplace(*this);
}

WxPromptView::~WxPromptView() {
    // Teardown runs in reverse: first no new question can find this prompt, then the target stops
    // waking the loop and is detached.
    m_scope.reset();
    m_target.SetWakeup({});
    m_target.Detach();
}

int WxPromptView::Ask(HWND, std::string_view text, std::string_view caption, UINT style) {
    if (std::this_thread::get_id() == m_target.OwnerThread()) {
        return ShowDialog(text, caption, style);
    }
    const sQuestion question{text, caption, style};
    const LRESULT answer = m_target.Send({kAskMessage, 0, reinterpret_cast<LPARAM>(&question), {}});
    // A window already gone answers nobody: the cautious answer.
    return answer != 0 ? static_cast<int>(answer) : platform::CautiousAnswer(style);
}

int WxPromptView::ShowDialog(std::string_view text, std::string_view caption, UINT style) {
    long flags = 0;
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        flags = wxOK | wxCANCEL;
        break;
    case MB_YESNOCANCEL:
        flags = wxYES_NO | wxCANCEL;
        break;
    case MB_YESNO:
        flags = wxYES_NO;
        break;
    default:
        flags = wxOK;
        break;
    }
    switch (style & MB_ICONMASK) {
    case MB_ICONERROR:
        flags |= wxICON_ERROR;
        break;
    case kIconQuestion:
        flags |= wxICON_QUESTION;
        break;
    case MB_ICONWARNING:
        flags |= wxICON_WARNING;
        break;
    case MB_ICONASTERISK:
        flags |= wxICON_INFORMATION;
        break;
    default:
        break;
    }
    // A box without a caption would be titled "Untitled": it carries the program's name instead.
    const std::string title =
        !caption.empty()
            ? std::string(caption)
            : (!g_GlobalSetting.ExeTitle.empty() ? g_GlobalSetting.ExeTitle : std::string("Flashpress"));
    wxMessageDialog dialog(wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr, ToWx(text), ToWx(title),
                           flags);
    // Each branch returns a nonzero id, because Ask reads 0 as no answer.
    switch (dialog.ShowModal()) {
    case wxID_YES:
        return IDYES;
    case wxID_NO:
        return IDNO;
    case wxID_CANCEL:
        return IDCANCEL;
    default:
        return IDOK;
    }
}
