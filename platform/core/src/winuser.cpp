// The dialog manager's Win32 entry points: dialogs made from the program's
// resources and run through the window system handed to the core at start,
// control text, icons and message boxes.  A dialog that cannot run is noted
// as the core's failure (core/run.h) as well as returned as -1.
#include "winuser.h"

#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include "core/resources.h"
#include "core/text.h"
#include "dialog_model.h"
#include "message_box.h"
#include "run_state.h"

// A window: a dialog, or the desktop it is shown on.
struct HWND__ {
    core::DialogModel* dialog = nullptr;  // null for the desktop
};

// SendMessageW returns the address of the inner icon as the previous handle, which relies on the
// icon staying the first member.
struct HICON__ {
    core::Icon icon;
};

// The resource file is borrowed and must outlive the instance.
struct HINSTANCE__ {
    const core::ResourceFile* resources;
};

namespace {

// A name is either a number packed into the pointer or a string. Only a to z are folded, so
// "myicon" looks up "MYICON".
core::ResourceId IdOf(LPCWSTR name) {
    if (IS_INTRESOURCE(name))
        return core::ResourceId::Number(static_cast<std::uint16_t>(reinterpret_cast<UINT_PTR>(name)));
    // String names are stored upper-cased by the resource compiler.
    std::u16string s;
    for (; *name; ++name) s += (*name >= u'a' && *name <= u'z') ? static_cast<char16_t>(*name - 32) : *name;
    return {0, s};
}

const core::ResourceFile& ResourcesOf(HINSTANCE instance) {
    return instance ? *instance->resources : core::ProgramResources();
}

// Missing or unreadable initial data gives an empty list, so the dialog still runs.
std::vector<core::DialogInitEntry> InitDataOf(const core::ResourceFile& file, const core::ResourceId& name) {
    const core::Resource* res = file.Find(core::ResourceId::Number(RT_DLGINIT), name);
    if (!res) return {};
    return core::ParseDialogInit(res->data).value_or(std::vector<core::DialogInitEntry>{});
}

std::string NameOf(const core::ResourceId& id) {
    return id.name.empty() ? std::to_string(id.number) : "\"" + core::ToUtf8(id.name) + "\"";
}

// Fails a dialog: -1, and the reason noted for the process.
INT_PTR Fail(const core::ResourceId& name, const std::string& why) {
    core::NoteFailure("dialog " + NameOf(name) + ": " + why);
    return -1;
}

}  // namespace

// The module name is ignored; each call returns the same handle.
HINSTANCE GetModuleHandleW(LPCWSTR) {
    static HINSTANCE__ program{&core::ProgramResources()};
    return &program;
}

// The model and its window handle live on this stack frame, so the handle is valid only until the
// call returns. The parent window is not used. A null procedure returns -1 without noting a
// failure.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND, DLGPROC dialogProc,
                        LPARAM initParam) {
    const core::ResourceFile& file = ResourcesOf(instance);
    const core::ResourceId name = IdOf(templateName);
    if (!dialogProc) return -1;
    const core::Resource* res = file.Find(core::ResourceId::Number(RT_DIALOG), name);
    if (!res) {
        return Fail(name, file.error.empty() ? "no such dialog in the program's resources"
                                             : "the program's resources cannot be read: " + file.error);
    }
    std::string error;
    auto tmpl = core::ParseDialogTemplate(res->data, &error);
    if (!tmpl) return Fail(name, "the template cannot be read: " + error);
    core::Backend* windowSystem = core::WindowSystem();
    if (!windowSystem) return Fail(name, "no window system to show it on");

    core::DialogModel dialog(std::move(*tmpl), InitDataOf(file, name));
    HWND__ window{&dialog};
    // Capturing the window by reference works because the dialog runs and ends within this call.
    dialog.SetCommandHandler([&window, dialogProc](int id, int notification) {
        dialogProc(&window, WM_COMMAND, MAKEWPARAM(id, notification), 0);
    });
    // As in Win32, a nonzero answer to WM_INITDIALOG asks for the default focus; zero means the
    // procedure has dealt with focus itself.
    if (dialogProc(&window, WM_INITDIALOG, 0, initParam)) dialog.StartWithFocus();
    // The procedure may call EndDialog during WM_INITDIALOG; the dialog then never runs and its
    // end code is returned at once.
    if (!dialog.Ended()) dialog.RunModal(*windowSystem);
    return dialog.EndCode();
}

// The result reaches the program as the return value of DialogBoxParamW.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    if (!dialog || !dialog->dialog) return FALSE;
    dialog->dialog->End(result);
    return TRUE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    // Emptied before the lookup, so an unknown control or window still leaves a terminated string.
    buffer[0] = 0;
    const core::Control* c = dialog && dialog->dialog ? dialog->dialog->Find(id) : nullptr;
    if (!c) return 0;
    // One place is kept for the terminator: with capacity 4, "Hello" is cut to "Hel" and 3 is
    // returned.
    const std::size_t n = std::min(c->text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(buffer, c->text.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return static_cast<UINT>(n);
}

// Null text clears the control.
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    if (!dialog || !dialog->dialog) return FALSE;
    return dialog->dialog->SetText(id, text ? std::u16string(text) : std::u16string()) ? TRUE : FALSE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window || !window->dialog || message != WM_SETICON) return 0;
    core::DialogModel& dialog = *window->dialog;
    const bool big = wParam == ICON_BIG;
    // Read before SetIcon replaces it, since the caller gets the former icon back.
    const core::Icon* previous = big ? dialog.BigIcon() : dialog.SmallIcon();
    auto* icon = reinterpret_cast<HICON__*>(lParam);
    dialog.SetIcon(big, icon ? &icon->icon : nullptr);
    return reinterpret_cast<LRESULT>(previous);
}

// The desktop has no dialog, so the functions here that need one refuse its handle.
HWND GetDesktopWindow() {
    static HWND__ desktop;
    return &desktop;
}

BOOL CenterWindowOver(HWND window, HWND) {
    if (!window || !window->dialog) return FALSE;
    window->dialog->SetCentred();
    return TRUE;
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    // Icons are loaded once and shared for the life of the process, as the
    // platform shares icons loaded from resources.
    using Key = std::tuple<const core::ResourceFile*, std::uint16_t, std::u16string>;
    // The file's address is part of the key, so equal names in different resource files stay
    // apart. The unique_ptr keeps each handle's address fixed. Failed loads are not stored and are
    // tried again on the next call.
    static std::map<Key, std::unique_ptr<HICON__>> loaded;
    const core::ResourceFile& file = ResourcesOf(instance);
    const core::ResourceId id = IdOf(name);
    const Key key{&file, id.number, id.name};
    auto it = loaded.find(key);
    if (it != loaded.end()) return it->second.get();
    auto icon = core::LoadIconGroup(file, id);
    if (!icon) return nullptr;
    return (loaded[key] = std::make_unique<HICON__>(HICON__{std::move(*icon)})).get();
}

// A null caption becomes "Error", as in Win32. The desktop as owner counts as no owner, because
// its dialog is null.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    const std::u16string_view shown = text ? text : u"";
    const std::u16string_view title = caption ? caption : u"Error";
    return core::ShowMessageBox(owner ? owner->dialog : nullptr, shown, title, type);
}
