#pragma once
// A workspace for tests: the installed and running applications are what the test sets, and
// every launch, link and reveal is recorded in order. Links follow the same scheme rule as the
// real workspace; each call answers `result` unless refused.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Workspace.h"

namespace korvane::testing {

class FakeWorkspace final : public Workspace {
  public:
    std::optional<DesktopApp> application(const std::string& bundle) override {
        auto app = installed.find(bundle);
        if (app == installed.end()) return std::nullopt;
        return app->second;
    }
    bool running(const std::string& bundle) override {
        ++runningChecks;
        return runningBundles.contains(bundle);
    }
    WorkspaceResult launch(const DesktopApp& app) override {
        launched.push_back(app);
        return result;
    }
    WorkspaceResult openLink(const std::string& link,
                             const std::set<std::string>& schemes) override {
        links.push_back(link);
        std::string scheme = link.substr(0, link.find(':'));
        if (link.find(':') == std::string::npos || scheme == "file" || !schemes.contains(scheme))
            return WorkspaceResult::refused;
        return result;
    }
    WorkspaceResult reveal(const std::string& path) override {
        revealed.push_back(path);
        return result;
    }

    // What the test sets.
    std::map<std::string, DesktopApp> installed;  // bundle identifier → application
    std::set<std::string> runningBundles;
    WorkspaceResult result = WorkspaceResult::done;

    // What was asked.
    std::vector<DesktopApp> launched;
    std::vector<std::string> links;
    std::vector<std::string> revealed;
    int runningChecks = 0;
};

}  // namespace korvane::testing
