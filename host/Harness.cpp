// Test harness for plug-ins. See Harness.h.
#include "host/Harness.h"

#include <cstdlib>
#include <fstream>

namespace zqhost {

namespace {

bool display_tried = false;
bool display_ok = false;
std::string display_why;

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

GtkWidget* FindPage(GtkWidget* w, const std::string& label) {
    if (!w) return nullptr;
    if (GTK_IS_NOTEBOOK(w)) {
        GtkNotebook* nb = GTK_NOTEBOOK(w);
        for (int i = 0; i < gtk_notebook_get_n_pages(nb); ++i) {
            GtkWidget* page = gtk_notebook_get_nth_page(nb, i);
            const gchar* text = gtk_notebook_get_tab_label_text(nb, page);
            if (text && label == text) return page;
        }
    }
    if (GTK_IS_MENU_ITEM(w)) return nullptr;
    if (GTK_IS_CONTAINER(w)) {
        GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
        GtkWidget* found = nullptr;
        for (GList* l = kids; l && !found; l = l->next) found = FindPage(GTK_WIDGET(l->data), label);
        g_list_free(kids);
        return found;
    }
    return nullptr;
}

GtkWidget* FirstTextView(GtkWidget* w) {
    if (!w) return nullptr;
    if (GTK_IS_TEXT_VIEW(w)) return w;
    if (GTK_IS_CONTAINER(w)) {
        GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
        GtkWidget* found = nullptr;
        for (GList* l = kids; l && !found; l = l->next) found = FirstTextView(GTK_WIDGET(l->data));
        g_list_free(kids);
        return found;
    }
    return nullptr;
}

}  // namespace

bool Harness::DisplayReady(std::string* why) {
    if (!display_tried) {
        display_tried = true;
        if (const char* file = getenv("ZQ_TEST_DISPLAY_FILE")) {
            std::ifstream in(file);
            std::string display;
            std::getline(in, display);
            display = Trim(display);
            if (display.empty()) {
                display_why = "no X server could be started for the tests (see the Xvfb fixture's output)";
                if (why) *why = display_why;
                return false;
            }
            if (display[0] != ':') display = ":" + display;
            setenv("DISPLAY", display.c_str(), 1);
        }
        const char* d = getenv("DISPLAY");
        if (!d || !*d) {
            display_why = "no X display: DISPLAY is not set";
        } else if (!InitGtk(nullptr, nullptr)) {
            display_why = std::string("cannot open the X display ") + d;
        } else {
            display_ok = true;
        }
    }
    if (!display_ok && why) *why = display_why;
    return display_ok;
}

Harness::~Harness() { Stop(); }

bool Harness::Start(const std::string& plugin, const Options& options, std::string* error) {
    std::string dummy;
    std::string& err = error ? *error : dummy;
    if (started_ || HasMainWindow()) {
        err = "a host is already running";
        return false;
    }
    if (!DisplayReady(&err)) return false;
    if (options.configdir.empty()) {
        err = "the harness needs a configuration folder";
        return false;
    }
    if (!CreateMainWindow(options.configdir)) {
        err = "cannot create the host window";
        return false;
    }
    started_ = true;
    SetDialogHandler([this](const DialogRequest& r) { return NextAnswer(r); });
    for (const std::string& f : options.files)
        if (!OpenDocument(f)) {
            err = "cannot open " + f;
            return false;
        }
    if (options.show) ShowMainWindow();
    Pump(0);
    if (plugin.empty()) return true;
    plugin_ = LoadPlugin(plugin, &err);
    Pump(0);
    return plugin_ != nullptr;
}

LoadedPlugin* Harness::Load(const std::string& plugin, std::string* error) {
    if (!started_) {
        if (error) *error = "the host is not running";
        return nullptr;
    }
    LoadedPlugin* p = LoadPlugin(plugin, error);
    if (p && !plugin_) plugin_ = p;
    return p;
}

void Harness::Unload() {
    if (plugin_) UnloadPlugin(plugin_);
    plugin_ = nullptr;
    Pump(0);
}

void Harness::Stop() {
    if (!started_) return;
    Unload();
    DestroyMainWindow();
    started_ = false;
}

bool Harness::PumpUntil(const std::function<bool()>& cond, int timeout_ms) {
    gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * 1000;
    for (;;) {
        // Bounded per round, so a source that is always ready cannot hold the
        // loop past the deadline.
        for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
        if (cond && cond()) return true;
        if (g_get_monotonic_time() >= deadline) return cond ? cond() : true;
        g_usleep(2000);
    }
}

void Harness::Pump(int ms) { PumpUntil(nullptr, ms); }

GtkWidget* Harness::Find(const std::string& name) const { return FindWidgetByName(nullptr, name); }

GtkWidget* Harness::FindLabel(const std::string& label) const { return FindWidgetByLabel(nullptr, label); }

bool Harness::Usable(GtkWidget* w) {
    if (!w) return false;
    // Visible and sensitive up to the top level; a menu counts through the
    // item it hangs from (menus themselves are mapped only while popped up).
    for (GtkWidget* p = w; p;) {
        if (GTK_IS_MENU(p)) {
            GtkWidget* attach = gtk_menu_get_attach_widget(GTK_MENU(p));
            if (!attach) return true;  // a pop-up menu
            p = attach;
            continue;
        }
        if (!gtk_widget_get_visible(p) || !gtk_widget_is_sensitive(p)) return false;
        p = gtk_widget_get_parent(p);
    }
    return true;
}

bool Harness::Click(GtkWidget* w) {
    if (!Usable(w)) return false;
    if (GTK_IS_TOOL_BUTTON(w))
        g_signal_emit_by_name(w, "clicked");
    else if (GTK_IS_BUTTON(w))
        gtk_button_clicked(GTK_BUTTON(w));
    else
        return false;
    return true;
}

bool Harness::Click(const std::string& label) { return Click(FindLabel(label)); }

bool Harness::ActivateMenuItem(GtkWidget* w) {
    if (!w || !GTK_IS_MENU_ITEM(w) || !Usable(w)) return false;
    gtk_menu_item_activate(GTK_MENU_ITEM(w));
    return true;
}

bool Harness::ActivateMenuItem(const std::string& label) {
    GtkWidget* w = FindWidgetByLabel(nullptr, label);
    return w && GTK_IS_MENU_ITEM(w) && ActivateMenuItem(w);
}

bool Harness::PressKey(const std::string& group, unsigned id) { return ActivateKeyBinding(group, id); }

void Harness::Answer(bool yes) {
    DialogAnswer a;
    a.yes = yes;
    answers_.push_back({DialogKind::Question, a});
}

void Harness::AnswerInput(const std::string& text) {
    DialogAnswer a;
    a.yes = true;
    a.text = text;
    answers_.push_back({DialogKind::Input, a});
}

void Harness::CancelInput() { answers_.push_back({DialogKind::Input, DialogAnswer()}); }

DialogAnswer Harness::NextAnswer(const DialogRequest& r) {
    dialogs_.push_back(r);
    if (r.kind == DialogKind::MessageBox) return DialogAnswer();
    if (!answers_.empty() && answers_.front().kind == r.kind) {
        DialogAnswer a = answers_.front().answer;
        answers_.pop_front();
        return a;
    }
    ++unscripted_;
    return DialogAnswer();
}

GtkWidget* Harness::Page(const std::string& label) const {
    GeanyData* d = Data();
    if (!d) return nullptr;
    GtkWidget* found = FindPage(d->main_widgets->window, label);
    if (found) return found;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l && !found; l = l->next) found = FindPage(GTK_WIDGET(l->data), label);
    g_list_free(tops);
    return found;
}

std::string Harness::PageText(const std::string& label) const { return TextViewText(FirstTextView(Page(label))); }

uint32_t Harness::Markers(GeanyDocument* doc, int line) const {
    if (!doc || !doc->is_valid || !doc->editor) return 0;
    return MarkerMask(doc->editor->sci, line);
}

GeanyDocument* Harness::Current() const { return Functions()->p_document->document_get_current(); }

}  // namespace zqhost
