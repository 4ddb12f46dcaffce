// Writes the command and option sections of roriroz-cli's manual page, and its bash
// completion, from the command table the program itself runs, so neither can go stale:
//
//   roriroz-cli-docs man TEMPLATE OUT    fills @COMMANDS@, @COMMON_OPTIONS@, @EXIT_STATUS@
//   roriroz-cli-docs bash TEMPLATE OUT   fills @COMMANDS@ and @CASES@
//
// Both take @VERSION@. The help texts come from the same printing as `--help`; the value
// names of the options are read from there too.

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Version.h"
#include "cli/CliCommand.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What `roriroz-cli ARGS...` prints on standard output.
std::string HelpText(std::vector<std::string> args) {
  args.insert(args.begin(), "roriroz-cli");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int rc = RunCli(static_cast<int>(argv.size()), argv.data(), out, err, TCliTerminal{});
  if (rc != kExitOk) throw std::runtime_error("help failed: " + err.str());
  return out.str();
}

// Text for groff: backslashes and minus signs escaped, no line taken for a request.
std::string Roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else if (c == '"')
      out += "\\(dq";
    else
      out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// The value name the help shows after "--NAME", or "" for a flag.
std::string ValueName(const std::vector<std::string>& help, const TCliOptionSpec& spec) {
  if (!spec.takesValue) return "";
  const std::string start = "  --" + spec.name + " ";
  for (const auto& line : help) {
    if (line.compare(0, start.size(), start) != 0) continue;
    const std::size_t end = line.find(' ', start.size());
    return line.substr(start.size(), end - start.size());
  }
  return "VALUE";
}

void RoffOption(std::ostream& out, const std::vector<std::string>& help,
                const TCliOptionSpec& spec) {
  const std::string value = ValueName(help, spec);
  out << ".TP\n\\fB\\-\\-" << Roff(spec.name) << "\\fR";
  if (!value.empty()) out << " \\fI" << Roff(value) << "\\fR";
  out << "\n" << Roff(spec.help) << "\n";
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The help's lines are wrapped by hand for the terminal; the page fills them again, but
// keeps a usage line on its own and a break after a line that ends a sentence. A blank
// line starts a paragraph.
void RoffLines(std::ostream& out, const std::string& text) {
  std::string previous;
  for (const auto& line : Lines(text)) {
    if (line.empty()) {
      out << ".PP\n";
      previous.clear();
      continue;
    }
    const bool usage = StartsWith(line, "roriroz-cli ") || StartsWith(previous, "roriroz-cli ");
    const bool ended = !previous.empty() && (previous.back() == '.' || previous.back() == ':');
    if (usage || ended) out << ".br\n";
    out << Roff(line) << "\n";
    previous = line;
  }
}

std::vector<const TCliCommand*> SortedCommands() {
  std::vector<const TCliCommand*> sorted;
  for (const auto& c : CliCommands()) sorted.push_back(&c);
  std::sort(sorted.begin(), sorted.end(),
            [](const TCliCommand* a, const TCliCommand* b) { return a->name < b->name; });
  return sorted;
}

// "usage: roriroz-cli NAME [options] OPERANDS" gives OPERANDS.
std::string Operands(const std::vector<std::string>& help) {
  const std::string marker = "[options] ";
  const std::size_t at = help.empty() ? std::string::npos : help[0].find(marker);
  return at == std::string::npos ? std::string() : help[0].substr(at + marker.size());
}

void RoffCommand(std::ostream& out, const TCliCommand& c) {
  const std::vector<std::string> help = Lines(HelpText({c.name, "--help"}));
  out << ".SS " << Roff(c.name) << "\n.B roriroz\\-cli " << Roff(c.name) << "\n[\\fIoptions\\fR]";
  std::istringstream operands(Operands(help));
  for (std::string word; operands >> word;) out << " \\fI" << Roff(word) << "\\fR";
  out << "\n.PP\n" << Roff(c.synopsis) << "\n";
  if (!c.help.empty()) {
    out << ".PP\n";
    RoffLines(out, c.help);
  }
  if (!c.options.empty()) out << ".PP\nOptions:\n";
  for (const auto& spec : c.options) RoffOption(out, help, spec);
  if (!c.commonOptions) return;
  std::string left;
  for (const auto& spec : CliCommonOptions())
    if (!TakesCommonOption(c, spec.name))
      left += (left.empty() ? "" : ", ") + Roff("--" + spec.name);
  if (left.empty())
    out << ".PP\nThe common options apply.\n";
  else
    out << ".PP\nThe common options apply, except " << left << ".\n";
}

void RoffCommonOptions(std::ostream& out) {
  std::vector<std::string> help;
  for (const auto& c : CliCommands())
    if (c.commonOptions && c.questionOptions && c.withoutOptions.empty()) {
      help = Lines(HelpText({c.name, "--help"}));
      break;
    }
  for (const auto& spec : CliCommonOptions()) RoffOption(out, help, spec);
}

// The "exit codes:" block of `roriroz-cli --help` where it has one, else the three codes.
void RoffExitStatus(std::ostream& out) {
  const std::vector<std::string> help = Lines(HelpText({"--help"}));
  auto line = std::find(help.begin(), help.end(), "exit codes:");
  if (line == help.end()) {
    out << ".TP\n"
        << kExitOk << "\nevery file succeeded\n.TP\n"
        << kExitFailed << "\na file or a folder failed\n.TP\n"
        << kExitUsage << "\na usage error\n";
    return;
  }
  for (++line; line != help.end() && line->size() > 2 && line->compare(0, 2, "  ") == 0; ++line) {
    const std::size_t text = line->find_first_not_of(' ', line->find(' ', 2));
    if ((*line)[2] != ' ')
      out << ".TP\n" << line->substr(2, line->find(' ', 2) - 2) << "\n";
    else
      out << ".br\n";
    out << Roff(line->substr(std::min(text, line->size()))) << "\n";
  }
}

std::string ManSections(std::string_view placeholder) {
  std::ostringstream out;
  if (placeholder == "@COMMANDS@")
    for (const TCliCommand* c : SortedCommands()) RoffCommand(out, *c);
  if (placeholder == "@COMMON_OPTIONS@") RoffCommonOptions(out);
  if (placeholder == "@EXIT_STATUS@") RoffExitStatus(out);
  return out.str();
}

std::string Words(const std::vector<std::string>& words) {
  std::string joined;
  for (const auto& w : words) joined += (joined.empty() ? "" : " ") + w;
  return joined;
}

std::string BashSections(std::string_view placeholder) {
  std::ostringstream out;
  std::vector<std::string> names;
  for (const TCliCommand* c : SortedCommands()) {
    names.push_back(c->name);
    std::vector<std::string> options{"--help"}, valued;
    std::vector<TCliOptionSpec> specs = c->options;
    const std::vector<TCliOptionSpec> common = CliCommonOptionsOf(*c);
    specs.insert(specs.end(), common.begin(), common.end());
    for (const auto& s : specs) {
      options.push_back("--" + s.name);
      if (s.takesValue) valued.push_back("--" + s.name);
    }
    out << "        " << c->name << ")\n            options=\"" << Words(options)
        << "\"\n            valued=\"" << Words(valued) << "\"\n            ;;\n";
  }
  if (placeholder == "@COMMANDS@") return Words(names);
  return placeholder == "@CASES@" ? out.str() : std::string();
}

// A line that is one placeholder alone becomes its lines; a placeholder within a line, its
// text. Placeholders are the section names above and @VERSION@.
std::string Fill(const std::string& tmpl, bool man) {
  auto section = [man](std::string_view name) -> std::string {
    if (name == "@VERSION@") return RORIROZ_VERSION;
    return man ? ManSections(name) : BashSections(name);
  };
  std::ostringstream out;
  for (std::string line : Lines(tmpl)) {
    if (line.size() > 2 && line.front() == '@' && line.back() == '@' &&
        line.find('@', 1) == line.size() - 1) {
      out << section(line);
      continue;
    }
    for (std::size_t at = line.find('@'), end; at != std::string::npos; at = line.find('@', at)) {
      end = line.find('@', at + 1);
      if (end == std::string::npos) break;
      std::string text = section(std::string_view(line).substr(at, end - at + 1));
      while (!text.empty() && text.back() == '\n') text.pop_back();
      if (text.empty()) {
        at = end;  // not a placeholder: the second '@' may open one
        continue;
      }
      line.replace(at, end - at + 1, text);
      at += text.size();
    }
    out << line << "\n";
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 4 ? argv[1] : "";
  if (mode != "man" && mode != "bash") {
    std::cerr << "usage: roriroz-cli-docs man|bash TEMPLATE OUT\n";
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in.is_open()) {
    std::cerr << "roriroz-cli-docs: cannot read " << argv[2] << "\n";
    return 1;
  }
  const std::string tmpl{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << Fill(tmpl, mode == "man");
  out.close();
  if (!out) {
    std::cerr << "roriroz-cli-docs: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
