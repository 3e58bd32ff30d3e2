// Build and upload actions of the current project.
#include "plugin/BuildActions.h"

#include "plugin/Console.h"
#include "plugin/DebugView.h"
#include "plugin/DebuggerCalls.h"
#include "plugin/FileBrouser.h"
#include "plugin/Shell.h"
#include "project/ProjectAPI.h"

std::string glob_cmd_str;
std::string glob_cmd_str2;

namespace {

std::string FirstValue(const char* key) {
  TValueList* list = ProjDefineHeadder(key);
  return list && !list->empty() ? list->front() : std::string();
}

std::string ProjectFolder() {
  const std::string folder = FirstValue("ProjectPath#");
  return PrepFileOutput ? PrepFileOutput(folder.c_str()) : folder;
}

std::string MakefilePath() {
  std::string path = ProjectFolder() + "makefile";
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Text behind the last "/" or "\".
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path cut before the last "." of its file name; a "." that starts the
// whole path does not count.
std::string CutExtension(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

std::string ImagePath() {
  std::string* name = GetName();
  const std::string file = name ? BaseName(*name) : std::string();
  return ProjectFolder() + CutExtension(file) + ".imagebin";
}

std::string Trimmed(const std::string& text) {
  const size_t a = text.find_first_not_of(" \t");
  if (a == std::string::npos) return std::string();
  const size_t b = text.find_last_not_of(" \t");
  return text.substr(a, b - a + 1);
}

// The loader: the tool folder followed by "zq-ploader". A folder of blanks
// means the loader is found on the search path; a folder path gets the "/"
// that the makefile's tool folder gets too, whether or not a makefile was
// generated in this session.
std::string LoaderProgram() {
  const bool global = FirstValue("IsDefault#") == "TRUE";
  std::string folder = Trimmed(global ? ConfigFileInformation.BinaryUtilitiesPath : FirstValue("BinStr#"));
  if (folder.find_first_of("/\\") != std::string::npos && folder.back() != '/' && folder.back() != '\\')
    folder += '/';
  return folder + "zq-ploader";
}

bool UploadToProm() {
  if (FirstValue("IsDefault#") == "TRUE") return ConfigFileInformation.UploadToPROM;
  return FirstValue("UploadType#") == "PROM";
}

// Common first step of make clean, make and make one file.
void RewriteMakefileWhenSet() {
  if (ConfigFileInformation.AutoRewriteMakefile) GenMake_Project(nullptr, nullptr);
  RemoveErrorLineHilight();
}

void SaveOpenDocuments() {
  GPtrArray* docs = geany_data ? geany_data->documents_array : nullptr;
  if (!docs) return;
  for (guint i = 0; i < docs->len; ++i) {
    GeanyDocument* doc = static_cast<GeanyDocument*>(g_ptr_array_index(docs, i));
    if (doc && doc->is_valid) document_save_file(doc, FALSE);
  }
}

void ShowConsole() {
  if (note_book) gtk_notebook_set_current_page(GTK_NOTEBOOK(note_book), 1);
}

// Saves, shows the console and hands the line(s) to the worker. While the
// worker runs a job, or a debugging session is ending, nothing starts and
// the status bar says why.
void Run(const std::string& first, const std::string* second) {
  SaveOpenDocuments();
  ShowConsole();
  if (SessionEnding_DBG()) {
    // The end of the session waits for the worker: a job now would keep it
    // (or be ended with the session).
    ui_set_statusbar(TRUE, "%s",
                     "The command was not started: the debugging session is ending; try again when it has "
                     "ended.");
    return;
  }
  if (!DebuggerWorkerFree()) {
    ui_set_statusbar(
        TRUE, "%s",
        "The command was not started: the debugger is busy with another job (a build, an upload or "
        "a debugging request); try again when it has finished.");
    return;
  }
  ConsoleJobStarts();
  JobStarted_DBG();
  glob_cmd_str = first;
  if (second) {
    glob_cmd_str2 = *second;
    ShellExecute2(const_cast<char*>(glob_cmd_str.c_str()), const_cast<char*>(glob_cmd_str2.c_str()),
                  cmd_execute);
  } else {
    ShellExecute(const_cast<char*>(glob_cmd_str.c_str()), cmd_execute);
  }
}

}  // namespace

void GenMake_Project(GtkWidget*, gpointer) {
  if (!ProjMake()) {
    // The project knows why (a name make cannot take, a folder that
    // cannot be written); the reason follows the message.
    std::string text = "Can`t generate make file.";
    if (Project && !Project->ErrorText.empty()) text += "\n" + Project->ErrorText;
    MES(text.c_str());
  } else
    ui_set_statusbar(TRUE, "%s", "Makefile is generated");
}

void MakeClear_Project_String(std::string* out) {
  if (ProjectFolder().empty()) MES("Project path isn`t set.");
  if (out) *out = "make clean -f " + ShellQuote(MakefilePath());
}

void MakeClear_Project(GtkWidget*, gpointer) {
  RewriteMakefileWhenSet();
  std::string line;
  MakeClear_Project_String(&line);
  if (ProjectFolder().empty()) return;
  Run(line, nullptr);
}

void Make_Project(GtkWidget*, gpointer) {
  RewriteMakefileWhenSet();
  if (ProjectFolder().empty()) {
    MES("Project path isn`t set.");
    return;
  }
  std::string clean;
  MakeClear_Project_String(&clean);
  const std::string build = "make -f " + ShellQuote(MakefilePath());
  Run(clean, &build);
}

void Make_File(GtkWidget*, gpointer) {
  RewriteMakefileWhenSet();
  if (!FileBrouser || !FileBrouser->view || !GTK_IS_TREE_VIEW(FileBrouser->view)) return;
  GtkTreeView* view = GTK_TREE_VIEW(FileBrouser->view);
  GtkTreePath* path = nullptr;
  gtk_tree_view_get_cursor(view, &path, nullptr);
  if (!path) return;
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  GtkTreeIter iter;
  gchar* file = nullptr;
  if (model && gtk_tree_model_get_iter(model, &iter, path)) gtk_tree_model_get(model, &iter, 2, &file, -1);
  gtk_tree_path_free(path);
  if (!file) return;
  const std::string chosen = file;
  g_free(file);
  const std::string object =
      TProject::SwitchFilePasses(CutExtension(chosen).c_str(), ProjectFolder().c_str()) + ".o";
  Run("make -f " + ShellQuote(MakefilePath()) + " " + ShellQuote(object), nullptr);
}

void UploadButton(GtkWidget*, gpointer) {
  std::string line = ShellQuote(LoaderProgram());
  if (UploadToProm()) line += " --prom";
  line += " " + ShellQuote(ImagePath());
  Run(line, nullptr);
}
