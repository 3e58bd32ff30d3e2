// The console words that move or end the target, shared by the interpreter,
// which runs them, and the plug-in shell, which redraws its debugger view
// after a console line as the matching tool button would have left it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

namespace zqconsole {

inline constexpr const char* QuitForms[] = {"Q", "q", "quit", "exit", nullptr};
inline constexpr const char* KillForms[] = {"k", "kill", "K", "Kill", "KILL", nullptr};
inline constexpr const char* UntilForms[] = {"until", "Until", "UNTIL", nullptr};
inline constexpr const char* WhereForms[] = {"WHERE", "Where", "where", nullptr};
inline constexpr const char* RunForms[] = {"r", "R", "Run", "RUN", "run", nullptr};
inline constexpr const char* ContinueForms[] = {"c", "C", "Continue", "continue", "CONTINUE", nullptr};
inline constexpr const char* StepForms[] = {"Step", "STEP", "step", "n", "Next", "N", "next", "NEXT", nullptr};
inline constexpr const char* JumpForms[] = {"j", "jump", "J", "JUMP", "Jump", nullptr};

// Whether word is one of the null-terminated forms.
inline bool IsForm(const char* word, const char* const* forms) {
  for (; *forms != nullptr; ++forms)
    if (std::strcmp(word, *forms) == 0) return true;
  return false;
}

// What a console line does to the target, told from its words as the
// interpreter cuts them (blanks, tabs and line feeds separate them).
enum class TargetEffect {
  None,     // the target keeps its position (or the line is refused)
  Run,      // runs without breakpoints, as the Run button does
  Stepped,  // continues, steps, runs until or to an address, or jumps
  Reset,    // the model is killed and starts again from its image
  Quit,     // the debugging session ends
};

inline TargetEffect EffectOfLine(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = line.find_first_not_of(" \t\n", at)) != std::string::npos) {
    const size_t end = line.find_first_of(" \t\n", at);
    words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
  if (words.empty()) return TargetEffect::None;
  const char* command = words[0].c_str();
  const size_t arguments = words.size() - 1;
  if (arguments == 0 && IsForm(command, QuitForms)) return TargetEffect::Quit;
  if (arguments == 0 && IsForm(command, KillForms)) return TargetEffect::Reset;
  for (size_t i = 1; i < words.size(); ++i)
    if (words[i] == "-h") return TargetEffect::None;  // a help text only
  if (arguments == 0 && IsForm(command, RunForms)) return TargetEffect::Run;
  if (arguments == 0 && (IsForm(command, ContinueForms) || IsForm(command, StepForms))) return TargetEffect::Stepped;
  if (arguments == 1 && (IsForm(command, UntilForms) || IsForm(command, WhereForms) || IsForm(command, JumpForms)))
    return TargetEffect::Stepped;
  return TargetEffect::None;
}

}  // namespace zqconsole
