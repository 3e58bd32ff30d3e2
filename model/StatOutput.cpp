// Report side of the execution statistics: counts the collected paragraphs
// into the report views and writes the text report.
#include <cstdio>

#include "model/Stat.h"

namespace {

const char* const kSeparator = "////////////////////////////////////////////////////////////////////";

// The compare takes at most the prefix's length from the start of text, so a text shorter than the
// prefix never matches; for example, "r" does not start with "rd".
bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// General floating format with six significant digits, as "%g" writes it.
std::string Number(long double value) {
  // A %Lg text with six significant digits and an exponent fits well within 64 characters; 1234567
  // prints as "1.23457e+06" and 2.5 as "2.5".
  char text[64];
  std::snprintf(text, sizeof text, "%Lg", value);
  return text;
}

// Integer counts print exactly; narrower integers are wrapped in uint64_t{...} so that they pick
// this overload instead of the floating one.
std::string Number(uint64_t value) { return std::to_string(value); }

// Every average of the report divides by 1 instead of 0.
long double Average(long double sum, long double count) { return sum / (count == 0 ? 1 : count); }

void Line(std::string& out, const std::string& text) {
  out += text;
  out += '\n';
}

// With no distance counted, RefMin still holds its starting 255, so the block is left out;
// distances 3 and 7 give min 3, middle 5, max 7.
void RefLines(std::string& out, uint64_t refMin, long double refSum, uint64_t refCount, uint64_t refMax) {
  if (refCount == 0) return;
  Line(out, "Min commutator reference: " + Number(refMin) + "[command(s)]");
  Line(out, "Middle commutator reference: " + Number(Average(refSum, refCount)) + "[command(s)]");
  Line(out, "Max commutator reference: " + Number(refMax) + "[command(s)]");
}

void OperationLines(std::string& out, long double reads, long double registerReads, long double writes,
                    long double registerWrites, long double commands) {
  Line(out, "Middle read operations number: " + Number(Average(reads, commands)) + "[command(s)]");
  Line(out, "Middle register read operations number: " + Number(Average(registerReads, commands)) +
                "[command(s)]");
  Line(out, "Middle write operations number: " + Number(Average(writes, commands)) + "[command(s)]");
  Line(out, "Middle register write operations number: " + Number(Average(registerWrites, commands)) +
                "[command(s)]");
}

// Used for the whole program and for each cell; its averages divide execution-weighted operation
// counts by the weighted command count.
void SumLines(std::string& out, const s_SumInformation& sum) {
  Line(out, "Commands executed: " + Number(sum.Commands) + "[command(s)]");
  RefLines(out, sum.RefMin, sum.RefSum, sum.RefCount, sum.RefMax);
  OperationLines(out, sum.Reads, sum.RegisterReads, sum.Writes, sum.RegisterWrites,
                 static_cast<long double>(sum.Commands));
  Line(out, kSeparator);
}

// Works on any record with RefMin and RefMax, which here means a paragraph, a sum or a mnemonic.
template <class Record>
void CountDistance(Record& record, uint64_t distance) {
  if (distance < record.RefMin) record.RefMin = distance;
  if (distance > record.RefMax) record.RefMax = distance;
}

}  // namespace

// Each paragraph's recorded commands are weighted by its execution count w; all views and
// per-paragraph figures are rebuilt from Paragraphs, so repeated reports never accumulate.
void TStat::CountReport() {
  CmdsByCount.clear();
  CommandsByName.clear();
  ParsByCount.clear();
  ParExecutions = 0;
  MiddleLength = 0;
  MiddleExecutions = 0;
  Total = s_SumInformation();
  for (auto& cell : CellTotals) cell = s_SumInformation();

  for (auto& entry : Paragraphs) {
    s_ParInformation& p = entry.second;
    const uint64_t w = p.Executions;
    p.Length = static_cast<uint32_t>(p.Commands.size());
    p.Reads = p.Writes = p.RegisterReads = p.RegisterWrites = p.RefSum = 0;
    p.RefCount = 0;
    p.RefMin = 255;
    p.RefMax = 0;

    for (const s_CMD_Record& r : p.Commands) {
      // A record whose cell lies outside 0..3 still counts for the whole program.
      s_SumInformation* cell = (r.Cell >= 0 && r.Cell < 4) ? &CellTotals[r.Cell] : nullptr;
      // Mnemonic counts are unweighted: each occurrence in a recorded paragraph adds one, however
      // often the paragraph ran.
      auto found = CommandsByName.find(r.Name);
      if (found != CommandsByName.end()) {
        ++found->second.Executions;
      } else {
        s_CMDInformation info;
        info.Name = r.Name;
        info.Executions = 1;
        found = CommandsByName.emplace(r.Name, std::move(info)).first;
      }
      CurrentCmd = found;
      s_CMDInformation& m = found->second;

      // The paragraph counts occurrences while the totals count executions; one rd command in a
      // paragraph run 10 times adds 1 to p.Reads and 10 to Total.Reads.
      auto weighted = [&](long double s_ParInformation::*own, long double s_SumInformation::*sum) {
        p.*own += 1;
        Total.*sum += static_cast<long double>(w);
        if (cell) cell->*sum += static_cast<long double>(w);
      };
      // A command can land in several categories, and a read is either an rd mnemonic or an
      // operand 2 fetched from memory.
      if (StartsWith(r.Name, "rd") || r.Arg2FromMemory)
        weighted(&s_ParInformation::Reads, &s_SumInformation::Reads);
      if (r.Arg2FromRegister) weighted(&s_ParInformation::RegisterReads, &s_SumInformation::RegisterReads);
      if (StartsWith(r.Name, "wr")) weighted(&s_ParInformation::Writes, &s_SumInformation::Writes);
      if (StartsWith(r.Name, "set"))
        weighted(&s_ParInformation::RegisterWrites, &s_SumInformation::RegisterWrites);

      // The total and cell sums and counts are weighted, so their middle is per executed
      // reference; the paragraph and mnemonic figures are not weighted. With w=4 and d=3,
      // Total.RefSum gains 12 and RefCount gains 4, while min and max ignore the weight.
      auto distance = [&](uint64_t d) {
        const long double weightedDistance = static_cast<long double>(w * d);
        p.RefSum += static_cast<long double>(d);
        p.RefCount += 1;
        Total.RefSum += weightedDistance;
        Total.RefCount += w;
        if (cell) {
          cell->RefSum += weightedDistance;
          cell->RefCount += w;
        }
        m.RefSum += static_cast<long double>(d);
        m.RefCount += 1;
        CountDistance(p, d);
        if (cell) CountDistance(*cell, d);
        CountDistance(Total, d);
        CountDistance(m, d);
      };
      // Operand 2 counts only when it came from the commutator, and operand 1 counts whenever its
      // field is nonzero.
      if (r.Arg2FromCommutator) distance(static_cast<uint32_t>(r.Arg2Ref));
      if (r.Arg1Ref != 0) distance(static_cast<uint32_t>(r.Arg1Ref));
    }

    // The cells take words round-robin from cell 0; Length 6 gives 6/4=1 plus one more for c<2, so
    // the cells get 2,2,1,1, each times w.
    for (uint32_t c = 0; c < 4; ++c)
      CellTotals[c].Commands += w * (p.Length / 4 + (c < p.Length % 4 ? 1 : 0));
    const uint64_t executedCommands = static_cast<uint64_t>(p.Length) * w;
    Total.Commands += executedCommands;
    // Divided by all paragraph starts, this gives commands per start: length 2 run 3 times and
    // length 5 run once give (6+5)/4 = 2.75.
    MiddleLength += static_cast<long double>(executedCommands);
    ParExecutions += w;
    MiddleExecutions += 1;
    // The count is truncated to 32 bits as the key, and the paragraph is stored by value.
    ParsByCount.emplace(static_cast<uint32_t>(w), p);
  }

  MiddleLength = Average(MiddleLength, static_cast<long double>(ParExecutions));
  // Starts per distinct paragraph: the example above gives 4/2 = 2.
  MiddleExecutions = Average(static_cast<long double>(ParExecutions), MiddleExecutions);

  for (const auto& entry : CommandsByName)
    CmdsByCount.emplace(static_cast<uint32_t>(entry.second.Executions), entry.second);
  // Once CurrentPar is none, CMD records nothing until a paragraph is started for the first time.
  CurrentCmd = CommandsByName.end();
  CurrentPar = Paragraphs.end();
}

std::string TStat::RenderReport() const {
  std::string out;
  Line(out, "\tStatistics");
  Line(out, "");
  Line(out, "\tParagraphs");
  Line(out, "Paragraphs executed: " + Number(ParExecutions) + "[time(s)]");
  Line(out, "Middle paragraphs length: " + Number(MiddleLength) + "[command(s)]");
  Line(out, "Middle number of executions: " + Number(MiddleExecutions) + "[paragraph(s)]");
  Line(out, "");

  // Largest count first; among equal counts the entry inserted last first.
  for (auto it = ParsByCount.rbegin(); it != ParsByCount.rend(); ++it) {
    const s_ParInformation& p = it->second;
    Line(out, "");
    Line(out, "Name: " + p.Name);
    Line(out, "Address: " + Number(uint64_t{p.Address}));
    Line(out, "File: " + p.File + ":" + Number(uint64_t{static_cast<uint32_t>(p.Line)}));
    Line(out, "Length: " + Number(uint64_t{p.Length}) + "[command(s)]");
    Line(out, "Executions: " + Number(p.Executions) + "[time(s)]");
    RefLines(out, p.RefMin, p.RefSum, p.RefCount, p.RefMax);
    // The paragraph averages divide occurrence counts by its Length, and Length 0 divides by 1.
    OperationLines(out, p.Reads, p.RegisterReads, p.Writes, p.RegisterWrites, p.Length);
    Line(out, kSeparator);
  }

  Line(out, "");
  Line(out, "");
  Line(out, "\tCommands");
  SumLines(out, Total);
  // The cells are printed numbered 1 to 4 from CellTotals 0 to 3.
  for (int c = 1; c <= 4; ++c) {
    Line(out, "");
    Line(out, "\tCell " + std::to_string(c));
    SumLines(out, CellTotals[c - 1]);
  }

  Line(out, "");
  // Equal counts keep the alphabetical insertion order, so the reverse walk lists them in reverse
  // alphabetical order.
  for (auto it = CmdsByCount.rbegin(); it != CmdsByCount.rend(); ++it) {
    const s_CMDInformation& m = it->second;
    Line(out, "");
    Line(out, m.Name);
    Line(out, "Executions number: " + Number(m.Executions) + "[time(s)]");
    RefLines(out, m.RefMin, m.RefSum, m.RefCount, m.RefMax);
    Line(out, kSeparator);
  }
  return out;
}

bool TStat::Output(const char* FileName) {
  // The views are rebuilt even when no file name is given.
  CountReport();
  if (FileName == nullptr) return false;
  const std::string report = RenderReport();

  std::FILE* file = std::fopen(FileName, "w");
  if (file == nullptr) return false;
  // A full disk or a failing device shows up at the write, the flush or the
  // close; any of them makes the report fail.
  bool ok = std::fwrite(report.data(), 1, report.size(), file) == report.size();
  ok = (std::fflush(file) == 0) && ok;
  // Each call is written left of ok, so fflush and fclose still run after an earlier failure.
  ok = (std::fclose(file) == 0) && ok;
  return ok;
}
