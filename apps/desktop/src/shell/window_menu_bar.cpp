/*
 * Turns an AppMenu into GTK menus and reports the chosen items through a single callback. The
 * constructor walks the submenus, labels each entry, parses its accelerator and connects it to a
 * Binding that holds a copy of the item. The signals keep raw pointers to these bindings, so the
 * WindowMenuBar has to live as long as its widgets can be activated.
 */
#include "shell/window_menu_bar.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <utility>

namespace tavrins::shell {

namespace {

// The underscore marks the letter that picks the entry from the keyboard. Cut uses t, as in
// "Cu_t", because Copy in the same group takes C.
const char* predefined_label(MenuItemKind kind) {
    switch (kind) {
        case MenuItemKind::about:
            return "_About";
        case MenuItemKind::quit:
            return "_Quit";
        case MenuItemKind::close_window:
            return "_Close Window";
        case MenuItemKind::undo:
            return "_Undo";
        case MenuItemKind::redo:
            return "_Redo";
        case MenuItemKind::cut:
            return "Cu_t";
        case MenuItemKind::copy:
            return "_Copy";
        case MenuItemKind::paste:
            return "_Paste";
        case MenuItemKind::select_all:
            return "Select _All";
        case MenuItemKind::full_screen:
            return "Toggle _Full Screen";
        case MenuItemKind::minimize:
            return "Mi_nimize";
        case MenuItemKind::maximize:
            return "Ma_ximize";
        // Neither kind asks for a label here: plain items bring their own, and separators have
        // none.
        case MenuItemKind::plain:
        case MenuItemKind::separator:
            break;
    }
    return "";
}

// "CmdOrCtrl+," → Ctrl and comma. On this desktop Cmd means Ctrl.
bool parse_accelerator(std::string_view text, guint& key, GdkModifierType& mods) {
    // The key is what follows the last "+" that is not the final character,
    // so "Ctrl++" names the plus key.
    const std::size_t split = text.size() > 1 ? text.rfind('+', text.size() - 2) : std::string_view::npos;
    // "CmdOrCtrl+Shift+Z" splits at its second plus into the key "Z" and the modifiers
    // "CmdOrCtrl+Shift". Without a split, the whole text is the key.
    const std::string_view key_name = split == std::string_view::npos ? text : text.substr(split + 1);
    std::string_view modifiers = split == std::string_view::npos ? std::string_view{} : text.substr(0, split);
    unsigned mask = 0;
    while (!modifiers.empty()) {
        const std::size_t plus = modifiers.find('+');
        const std::string_view part = modifiers.substr(0, plus);
        // Drops the part just read together with its plus; after the last part nothing is left and
        // the loop ends.
        modifiers = plus == std::string_view::npos ? std::string_view{} : modifiers.substr(plus + 1);
        if (part == "CmdOrCtrl" || part == "Ctrl" || part == "Control" || part == "Cmd") {
            mask |= GDK_CONTROL_MASK;
        } else if (part == "Shift") {
            mask |= GDK_SHIFT_MASK;
        } else if (part == "Alt") {
            mask |= GDK_MOD1_MASK;
        } else {
            // One unknown modifier rejects the whole accelerator, and the item is then drawn
            // without a shortcut.
            return false;
        }
    }
    // Only an empty text leads here, since a split leaves at least one character after it.
    if (key_name.empty()) return false;
    // A single character is looked up by its code, because the key names spell out punctuation:
    // the comma key is called "comma", not ",". Longer texts such as "F11" are key names already.
    key = key_name.size() == 1 ? gdk_unicode_to_keyval(static_cast<unsigned char>(key_name[0]))
                               : gdk_keyval_from_name(std::string(key_name).c_str());
    mods = static_cast<GdkModifierType>(mask);
    // gdk_keyval_from_name() answers GDK_KEY_VoidSymbol for a name it does not know.
    return key != 0 && key != GDK_KEY_VoidSymbol;
}

}  // namespace

WindowMenuBar::WindowMenuBar(const AppMenu& menu, GtkAccelGroup* accelerators, Choice choose)
    : choose_(std::move(choose)), bar_(gtk_menu_bar_new()) {
    for (const Submenu& submenu : menu.submenus) {
        GtkWidget* top = gtk_menu_item_new_with_label(submenu.title.c_str());
        GtkWidget* list = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(list), accelerators);
        for (const MenuItem& item : submenu.items) {
            if (item.kind == MenuItemKind::separator) {
                // A separator cannot be chosen, so it gets no accelerator and no binding.
                gtk_menu_shell_append(GTK_MENU_SHELL(list), gtk_separator_menu_item_new());
                continue;
            }
            // Plain labels are shown as they are, underscores included; only the predefined ones
            // carry mnemonics.
            GtkWidget* entry = item.kind == MenuItemKind::plain
                                   ? gtk_menu_item_new_with_label(item.label.c_str())
                                   : gtk_menu_item_new_with_mnemonic(predefined_label(item.kind));
            guint key = 0;
            GdkModifierType mods{};
            if (!item.accelerator.empty() && parse_accelerator(item.accelerator, key, mods))
                gtk_widget_add_accelerator(entry, "activate", accelerators, key, mods, GTK_ACCEL_VISIBLE);
            // Each binding is allocated on its own, so its address stays the same when the vector
            // grows. It also points at choose_, which stays in place because this class can be
            // neither copied nor moved.
            auto& binding = bindings_.emplace_back(std::make_unique<Binding>(Binding{&choose_, item}));
            g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                                 auto* b = static_cast<Binding*>(data);
                                 (*b->choose)(b->item);
                             }),
                             binding.get());
            gtk_menu_shell_append(GTK_MENU_SHELL(list), entry);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), list);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar_), top);
    }
}

const char* editing_command(MenuItemKind kind) {
    switch (kind) {
        case MenuItemKind::undo:
            return WEBKIT_EDITING_COMMAND_UNDO;
        case MenuItemKind::redo:
            return WEBKIT_EDITING_COMMAND_REDO;
        case MenuItemKind::cut:
            return WEBKIT_EDITING_COMMAND_CUT;
        case MenuItemKind::copy:
            return WEBKIT_EDITING_COMMAND_COPY;
        case MenuItemKind::paste:
            return WEBKIT_EDITING_COMMAND_PASTE;
        case MenuItemKind::select_all:
            return WEBKIT_EDITING_COMMAND_SELECT_ALL;
        // on_menu_item() takes nullptr as the sign that there is nothing to send to the view.
        default:
            return nullptr;
    }
}

}  // namespace tavrins::shell
