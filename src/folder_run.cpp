// Many sources into one folder. Every check that can refuse the whole run
// comes before the first file is opened, so a refused run writes nothing.
#include "folder_run.h"

#include <cerrno>
#include <map>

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
// the targets of one folder follow each other.
TargetPlace place_of(const std::string& path, std::map<std::string, TargetPlace>& known) {
    // A link where the target goes is written through: its place is where it leads.
    const std::string leads_to = link_destination(path);
    std::size_t cut = leads_to.size();
    while (cut > 0 && !is_path_separator(leads_to[cut - 1])) --cut;
    std::string folder = leads_to.substr(0, cut), leaf = name_key(leads_to.substr(cut));
    while (!folder.empty() && folder.size() > 1 && is_path_separator(folder.back())) folder.pop_back();
    const std::string looked_up = folder.empty() ? "." : folder;
    auto at = known.find(looked_up);
    if (at == known.end()) {
        TargetPlace place;
        const FileFacts facts = path_facts(looked_up.c_str());
        if (facts.folder) {
            place.folder = facts.identity;
        } else if (facts.exists || looked_up == "." || (looked_up.size() == 1 && is_path_separator(looked_up[0]))) {
            place.rest = name_key(looked_up);  // no folder there: the target fails on its own
        } else {
            // Not there yet: the place of the folder it will be made in, and its name.
            place = place_of(looked_up, known);
            place.rest += "/";
        }
        at = known.emplace(looked_up, place).first;
    }
    TargetPlace place = at->second;
    place.rest += leaf;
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
    if (ExitStatus listed = list_sources(given, own, sources, log); listed != EXIT_CONVERTED) return listed;
    if (ExitStatus repeated = refuse_repeated(sources, log); repeated != EXIT_CONVERTED) return repeated;
    find_packed_copies(sources);

    // Before anything is opened: no two sources into one target, and no
    // target that is one of the sources, under any name or through any link.
    const RunSources run_sources = protected_sources(sources);
    std::vector<std::string> targets, keys;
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
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const ManySource& source = sources[i];
        if (file_name(source.path).empty()) continue;  // a folder: it fails on its own when converted
        if (source.packed == SAME_TEXT) continue;       // a packed copy of another source gets no target
        // A file found in a folder in which no page begins gets no target
        // (station notes beside the pages): it takes no part in a clash.
        if (!source.below.empty() && sharing[keys[i]] > 1 && !page_begins_in(source.path, settings)) continue;
        auto [at, inserted] = first_with.emplace(keys[i], i);
        if (!inserted)
            refusals.push_back({"two sources give one target", sources[at->second].path + " and " + source.path,
                                "both would be written to " + printable(targets[i]),
                                source.below.empty() || sources[at->second].below.empty()});
        FileIdentity existing;
        std::size_t which = 0;
        // No target is there yet where the target folder is not.
        const bool there = target_folder.exists && file_identity(targets[i].c_str(), existing);
        if (there && find_identity(existing, run_sources.index, which))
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
        const auto [in_place, new_place] = places.emplace(place_of(targets[i], known_places), i);
        bool one_file = !new_place;
        std::size_t other = in_place->second;
        if (there && !one_file) {
            const auto [in_file, new_file] = target_files.emplace(std::pair(existing.volume, existing.index), i);
            one_file = !new_file;
            other = in_file->second;
        }
        if (one_file &&
            (sources[other].below.empty() || page_begins_in(sources[other].path, settings)) &&
            (source.below.empty() || page_begins_in(source.path, settings)))
            refusals.push_back({"two sources give one target", sources[other].path + " and " + source.path,
                                printable(targets[other]) + " and " + printable(targets[i]) +
                                    " are one file: both would be written to it",
                                false});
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
        // The folders of a file found below a folder named are made as they come.
        const bool below = sources[i].below.find('/') != std::string::npos;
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
