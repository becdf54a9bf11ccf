// Many sources into one folder. Every check that can refuse the whole run
// comes before the first file is opened, so a refused run writes nothing.
#include "folder_run.h"

#include <map>

#include "conversion.h"
#include "platform.h"

namespace {

std::string file_name(const std::string& path) {
    std::size_t at = path.size();
    while (at > 0 && !is_path_separator(path[at - 1])) --at;
    return path.substr(at);
}

// Target names compare as the file system does: Windows folds letter case.
std::string name_key(const std::string& name) {
#ifdef _WIN32
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
#else
    return name;
#endif
}

std::string target_in(const std::string& folder, const std::string& name) {
    return names_folder(folder) ? folder + name : folder + "/" + name;
}

}  // namespace

std::string folder_target_name(const std::string& source) {
    std::string name = file_name(source);
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + ".csv";
    return name.substr(0, dot) + ".csv";
}

ExitStatus run_into_folder(const std::vector<std::string>& sources, const std::string& folder, const Settings& settings,
                    MessageLog& log) {
    for (const std::string& source : sources)
        if (source == STANDARD_STREAM)
            return report_error(log, EXIT_REFUSED, "cannot read standard input into a folder", source,
                                "name the source files, or convert standard input with -output NAME.csv");

    // Before anything is opened: no two sources into one target, and no
    // target that is one of the sources, under any name or through any link.
    std::vector<RunSource> run_sources;
    std::vector<FileIdentity> identities;
    for (const std::string& source : sources) {
        FileIdentity identity;
        if (!file_identity(source.c_str(), identity)) continue;  // it fails on its own when converted
        run_sources.push_back({source, identity});
        identities.push_back(identity);
    }
    // Every clash is counted; the first is told, in one line with the count of the others.
    struct Refusal {
        const char* what;
        std::string name;
        std::string reason;
    };
    std::vector<Refusal> refusals;
    std::vector<std::string> targets;
    std::map<std::string, std::size_t> first_with;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::string name = folder_target_name(sources[i]);
        targets.push_back(target_in(folder, name));
        if (file_name(sources[i]).empty()) continue;  // a folder: it fails on its own when converted
        auto [at, inserted] = first_with.emplace(name_key(name), i);
        if (!inserted)
            refusals.push_back({"two sources give one target", sources[at->second] + " and " + sources[i],
                                "both would be written to " + printable(targets[i])});
        FileIdentity existing;
        std::size_t which = 0;
        if (file_identity(targets[i].c_str(), existing) && find_identity(existing, identities, which))
            refusals.push_back({"a target is one of the sources", sources[i],
                                "its target " + printable(targets[i]) + " is the source " +
                                    printable(run_sources[which].name)});
    }
    if (!refusals.empty()) {
        const Refusal& first = refusals.front();
        const std::size_t more = refusals.size() - 1;
        return report_error(log, EXIT_REFUSED, first.what, first.name,
                            first.reason +
                                (more == 0 ? std::string()
                                           : ", and " + std::to_string(more) +
                                                 (more == 1 ? " more clash" : " more clashes")) +
                                "; nothing is converted");
    }

    std::string reason;
    if (!create_folders(folder.c_str(), reason))
        return report_error(log, EXIT_NO_TARGET, "cannot create target folder", folder, reason);
    finish_warnings(log);

    ExitStatus first_failure = EXIT_CONVERTED;
    std::size_t failed = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        MessageLog own;
        messages_to(own, log.stream, sources[i]);
        own.collected = log.collected;
        ExitStatus result = run_conversion(sources[i].c_str(), targets[i], settings, own, run_sources);
        if (result != EXIT_CONVERTED) {
            ++failed;
            if (first_failure == EXIT_CONVERTED) first_failure = result;
        }
    }
    if (failed == 0) return EXIT_CONVERTED;
    return report_error(log, first_failure, "not every source converted", folder,
                        std::to_string(failed) + " of " + std::to_string(sources.size()) +
                            (sources.size() == 1 ? " source" : " sources") + " failed; the first failure's status is " +
                            std::to_string(first_failure));
}
