// Many sources into one folder. Every check that can refuse the whole run
// comes before the first file is opened, so a refused run writes nothing.
#include "folder_run.h"

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "conversion.h"
#include "many_sources.h"
#include "platform.h"
#include "run_report.h"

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

// Where a target's file will be, whatever names and links lead there: the
// deepest folder above it that is there (links followed) by its identity,
// and the path from that folder on, as names compare. Two targets with one
// place are one file, whether their folders are there yet or not.
struct TargetPlace {
    FileIdentity folder{};
    std::string rest;
    bool operator<(const TargetPlace& o) const {
        if (folder.volume != o.folder.volume) return folder.volume < o.folder.volume;
        if (folder.index != o.folder.index) return folder.index < o.folder.index;
        return rest < o.rest;
    }
};

// The place of `path`; `known` keeps the places of the folders looked up, as
// the targets of one folder follow each other. A folder not there yet has the
// place of the one it will be made in and its name, however many are missing
// (looked up one after the other, not by a call for each).
TargetPlace place_of(const std::string& path, std::map<std::string, TargetPlace>& known) {
    std::vector<std::string> leaves;   // the name of each path looked up, the target's first
    std::vector<std::string> missing;  // the folders not there yet, the innermost first
    std::string at_path = path;
    TargetPlace place;
    for (;;) {
        // A link where the target goes is written through: its place is where it leads.
        const std::string leads_to = link_destination(at_path);
        std::size_t cut = leads_to.size();
        while (cut > 0 && !is_path_separator(leads_to[cut - 1])) --cut;
        std::string folder = leads_to.substr(0, cut);
        leaves.push_back(name_key(leads_to.substr(cut)));
        while (!folder.empty() && folder.size() > 1 && is_path_separator(folder.back())) folder.pop_back();
        const std::string looked_up = folder.empty() ? "." : folder;
        if (auto at = known.find(looked_up); at != known.end()) {
            place = at->second;
            break;
        }
        const FileFacts facts = path_facts(looked_up.c_str());
        if (facts.folder || facts.exists || looked_up == "." ||
            (looked_up.size() == 1 && is_path_separator(looked_up[0]))) {
            if (facts.folder)
                place.folder = facts.identity;
            else
                place.rest = name_key(looked_up);  // no folder there: the target fails on its own
            known.emplace(looked_up, place);
            break;
        }
        missing.push_back(looked_up);  // not there yet: the place of the folder it will be made in, and its name
        at_path = looked_up;
    }
    for (std::size_t k = missing.size(); k-- > 0;) {
        place.rest += leaves[k + 1] + "/";
        known.emplace(missing[k], place);
    }
    place.rest += leaves[0];
    return place;
}

}  // namespace

std::string folder_target_name(const std::string& source, const char* ending) {
    std::string name = file_name(source);
    // A packed file is named from the name inside: 4712.tab.gz as 4712.tab.
    if (name.size() > 3 && (name.compare(name.size() - 3, 3, ".gz") == 0 || name.compare(name.size() - 3, 3, ".GZ") == 0))
        name.resize(name.size() - 3);
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + ending;
    return name.substr(0, dot) + ending;
}

ExitStatus run_into_folder(const std::vector<std::string>& given, const std::string& folder, const Settings& settings,
                           MessageLog& log) {
    for (const std::string& source : given)
        if (source == STANDARD_STREAM)
            return report_error(log, EXIT_REFUSED, "cannot read standard input into a folder", source,
                                "name the source files, or convert standard input with -output NAME.csv");
    // The target folder, when it stands inside a folder walked, is this
    // run's own output: never read, so that the same command runs again.
    OwnOutput own;
    const FileFacts target_folder = path_facts(folder.c_str());
    if (target_folder.folder) own.folders.push_back(target_folder.identity);
    own.report = settings.report;
    own.parquet = settings.format == FORMAT_PARQUET;
    std::vector<ManySource> sources;
    std::vector<RunSource> walked;  // the folders walked, but the target folder: no target may go into one
    if (ExitStatus listed = list_sources(given, own, sources, log, &walked); listed != EXIT_CONVERTED) return listed;
    if (ExitStatus repeated = refuse_repeated(sources, log); repeated != EXIT_CONVERTED) return repeated;
    find_packed_copies(sources);

    // Before anything is opened: no two sources into one target, no target
    // that is one of the sources, no target where another needs its folder,
    // and none in a folder walked, under any name or through any link.
    const RunSources run_sources = protected_sources(sources);
    std::vector<FileIdentity> walked_identities;
    for (const RunSource& folder_walked : walked) walked_identities.push_back(folder_walked.identity);
    const IdentityIndex walked_index = index_identities(walked_identities);
    std::vector<std::string> targets, names, keys;
    std::map<std::string, std::size_t> sharing;  // how many sources give each target
    for (const ManySource& source : sources) {
        // A file found in a folder keeps its place below it; one named, its name alone.
        std::string name = folder_target_name(source.path, format_ending(settings.format));
        if (!source.below.empty()) {
            std::size_t slash = source.below.rfind('/');
            if (slash != std::string::npos) name = source.below.substr(0, slash + 1) + name;
        }
        targets.push_back(target_in(folder, name));
        keys.push_back(name_key(name));
        names.push_back(name);
        ++sharing[keys.back()];
    }
    // Every clash is counted; the first is told, in one line with the count of the others.
    struct Refusal {
        const char* what;
        std::string name;
        std::string reason;
        bool named_clash;  // two files named give one target: their folder keeps them apart
    };
    std::vector<Refusal> refusals;
    std::map<std::string, std::size_t> first_with;
    std::map<std::string, TargetPlace> known_places;
    std::map<TargetPlace, std::size_t> places;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> target_files;  // the targets there already
    // A file found in a folder in which no page begins gets no target
    // (station notes beside the pages): it takes no part in a clash. Whether
    // a page begins is read once, and only where it decides a clash.
    std::vector<signed char> paged(sources.size(), -1);
    auto gets_target = [&](std::size_t i) {
        if (sources[i].below.empty()) return true;
        if (paged[i] < 0) paged[i] = page_begins_in(sources[i].path, settings) ? 1 : 0;
        return paged[i] == 1;
    };
    std::vector<bool> targeted(sources.size(), false);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const ManySource& source = sources[i];
        if (file_name(source.path).empty()) continue;  // a folder: it fails on its own when converted
        if (source.packed == SAME_TEXT) continue;       // a packed copy of another source gets no target
        if (sharing[keys[i]] > 1 && !gets_target(i)) continue;
        targeted[i] = true;
        auto [at, inserted] = first_with.emplace(keys[i], i);
        if (!inserted)
            refusals.push_back({"two sources give one target", sources[at->second].path + " and " + source.path,
                                "both would be written to " + printable(targets[i]),
                                source.below.empty() || sources[at->second].below.empty()});
        FileIdentity existing;
        std::size_t which = 0;
        // No target is there yet where the target folder is not.
        const bool there = target_folder.exists && file_identity(targets[i].c_str(), existing);
        const bool is_source = there && find_identity(existing, run_sources.index, which);
        if (is_source)
            refusals.push_back({"a target is one of the sources", source.path,
                                "its target " + printable(targets[i]) + " is the source " +
                                    printable(run_sources.list[which].name),
                                false});
        if (!inserted) continue;  // told by its name already
        // Targets of other names that are one file, through a link to a
        // folder, a link to a file or a hard link: the second would empty
        // what the first wrote.
        // No link is there yet where the target folder is not.
        if (!target_folder.exists) continue;
        const TargetPlace place = place_of(targets[i], known_places);
        // Written into a folder walked (a link in the target folder leads
        // there), the target would be read as a source by the next run.
        std::size_t walked_at = 0;
        if (!is_source && find_identity(place.folder, walked_index, walked_at) && gets_target(i))
            refusals.push_back({"a target is in a source folder", source.path,
                                "its target " + printable(targets[i]) + " would be written into " +
                                    printable(walked[walked_at].name) +
                                    ", a folder this run walks for sources, and read as a source by the next run",
                                false});
        const auto [in_place, new_place] = places.emplace(place, i);
        bool one_file = !new_place;
        std::size_t other = in_place->second;
        if (there && !one_file) {
            const auto [in_file, new_file] = target_files.emplace(std::pair(existing.volume, existing.index), i);
            one_file = !new_file;
            other = in_file->second;
        }
        if (one_file && gets_target(other) && gets_target(i))
            refusals.push_back({"two sources give one target", sources[other].path + " and " + source.path,
                                printable(targets[other]) + " and " + printable(targets[i]) +
                                    " are one file: both would be written to it",
                                false});
    }
    // A target that another target needs as its folder, by name or as one
    // place through links: the one written first would make the other fail.
    // Each folder is looked up once, for the first target it holds.
    struct FolderCheck {
        bool clash = false;
        std::size_t file = 0;  // the source whose target the folder would be
        bool by_name = false;
    };
    std::map<std::string, FolderCheck> folder_checks;  // by the folder's name below the target folder, as names compare
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (!targeted[i]) continue;
        const std::string& name = names[i];
        for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
            const std::string folder_name = name.substr(0, slash);
            auto [check, fresh] = folder_checks.emplace(name_key(folder_name), FolderCheck{});
            if (fresh) {
                if (const auto file = first_with.find(check->first); file != first_with.end()) {
                    check->second = {true, file->second, true};
                } else if (target_folder.exists) {
                    const auto file = places.find(place_of(target_in(folder, folder_name), known_places));
                    if (file != places.end()) check->second = {true, file->second, false};
                }
            }
            if (!check->second.clash) continue;
            const std::size_t file = check->second.file;
            if (!gets_target(file)) continue;
            if (!gets_target(i)) break;
            const std::string holds = "the folder that holds " + printable(targets[i]) + ", the target of the second";
            refusals.push_back({"a target is also a target folder", sources[file].path + " and " + sources[i].path,
                                check->second.by_name
                                    ? printable(targets[file]) + " would be the target of the first and " + holds
                                    : printable(targets[file]) + " and the folder " +
                                          printable(target_in(folder, folder_name)) +
                                          " are one: the target of the first would be " + holds,
                                false});
            break;
        }
    }
    // A file named that is not there yet, or a link to where nothing is yet,
    // may be the target that another source writes first: never read it.
    for (const ManySource& source : sources) {
        if (source.facts.exists || !source.below.empty()) continue;
        const std::string leads_to = link_destination(source.path);
        for (std::size_t j = 0; j < sources.size(); ++j) {
            if (!same_entry(leads_to.c_str(), targets[j].c_str())) continue;
            refusals.push_back({"a target is one of the sources", source.path,
                                "it is the target " + printable(targets[j]) + " of " + printable(sources[j].path) +
                                    ", which this run writes",
                                false});
            break;
        }
    }
    if (!refusals.empty()) {
        const Refusal& first = refusals.front();
        const std::size_t more = refusals.size() - 1;
        return report_error(log, EXIT_REFUSED, first.what, first.name,
                            first.reason +
                                (more == 0 ? std::string()
                                           : ", and " + std::to_string(more) +
                                                 (more == 1 ? " more clash" : " more clashes")) +
                                "; nothing is converted" +
                                (first.named_clash ? "; name the folder that holds them instead, and each file keeps its "
                                               "place below it under the target folder"
                                             : ""));
    }

    if (log.report != nullptr)
        if (ExitStatus clash = start_report(*log.report, sources, targets, log); clash != EXIT_CONVERTED) return clash;

    std::string reason;
    bool folder_new = false;
    if (!create_folders(folder.c_str(), reason, &folder_new))
        return report_error(log, EXIT_NO_TARGET, "cannot create target folder", folder, reason);
    finish_warnings(log);

    ManyRun many;
    many.reading = settings.reading;
    std::string made_last;  // the files of one folder come one after the other
    bool made_last_new = false;
    convert_many(many, sources, log, [&](std::size_t i, MessageLog& own_log, SourceRun& run) {
        run.run_sources = &run_sources;
        run.regular_target_only = true;
        // The folders of a file found below a folder named are made as they
        // come; none for a file known to hold no page, which gets no target.
        const bool below = sources[i].below.find('/') != std::string::npos && paged[i] != 0;
        if (below && targets[i].compare(0, targets[i].rfind('/'), made_last) != 0) {
            const std::string made = targets[i].substr(0, targets[i].rfind('/'));
            std::string why;
            errno = 0;
            if (!create_folders(made.c_str(), why, &made_last_new)) {
                run.target_error = errno;
                return report_error(own_log, EXIT_NO_TARGET, "cannot create target folder", made, why);
            }
            made_last = made;
        }
        run.target_folder_new = below ? made_last_new : folder_new;
        return run_conversion(sources[i].path.c_str(), targets[i], settings, own_log, run);
    });
    return finish_many_run(many, log, folder);
}
