// `roriroz-cli check-version [--url URL] [--settings]`: the interactive version check, its
// box printed.

#include <ostream>
#include <string>

#include "Version.h"
#include "app/clIniFile.h"
#include "app/clSettings.h"
#include "app/thVersionThread.h"
#include "cli/CliCommand.h"

namespace {

std::string WithLineFeeds(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

std::string ServerOf(const TCliInvocation& inv) {
  if (inv.Has("url")) return inv.Value("url");
  TDeploymentSettings deployment;
  if (inv.Has("settings")) {
    TIniFile ini(GetSettingsFileName());
    LoadDeploymentSettings(ini, deployment);
  }
  return VersionCheckServer(deployment.VersionCheckURL);
}

int RunCheckVersion(TCliInvocation& inv) {
  if (!inv.positional.empty()) {
    *inv.err << "roriroz-cli check-version: takes no PATH (see roriroz-cli check-version --help)\n";
    return kExitUsage;
  }
  const std::string server = ServerOf(inv);
  int rc = kExitOk;
  auto print = [&](const TVersionMessage& m) {
    const bool failed = m.style == kVersionBoxError;
    std::ostream& to = failed ? *inv.err : *inv.out;
    to << WithLineFeeds(m.caption) << WithLineFeeds(m.text);
    // The box keeps the reason to itself; the command line names it.
    if (failed) {
      to << "roriroz-cli check-version: " << m.reason << "\n";
      rc = kExitFailed;
    }
  };
  Tth_VersionThread::Start(*inv.host, inv.owner, RORIROZ_VERSION, true, server, print);
  inv.out->flush();
  return rc;
}

const bool registered = RegisterCliCommand({
    "check-version",
    "ask the version-check server whether a newer version exists",
    "Prints the caption and the text of the box that the window's \"Check for new version\"\n"
    "shows. The server is --url, else Global/VersionCheckURL of the settings file with\n"
    "--settings, else the one this build was given. Exit status 1 when the check failed (no\n"
    "server, no answer, or an answer that is not a version server's).",
    {{"url", true, "the version-check server, an http:// or https:// address", "URL"},
     {"settings", false, "take the server from the settings file"}},
    false,
    RunCheckVersion,
    "",
});

}  // namespace
