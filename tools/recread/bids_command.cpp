// recread bids: a study's recordings as a BIDS data set. The study's folders
// name the subjects and sessions (the first level a subject, the second a
// session; or the rows of a map), each recording becomes
// sub-S[/ses-E]/eeg/sub-S[_ses-E]_task-T[_acq-A]_eeg.EXT by recread
// convert's own planning, workers, rules and warnings (the outputs named
// here before the plan, so that a rerun converts only what is new or
// changed), and once the conversions have ended each recording's sidecars
// (_eeg.json, _channels.tsv) and the data set's files (dataset_description.json,
// participants.tsv, README, and each subject's or session's scans.tsv with
// the source of each recording, so that one already there keeps its name on
// every rerun) are written; those a user may have edited are only added to,
// never replaced.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "checked_output.h"
#include "commands.h"
#include "convert_jobs.h"
#include "output_paths.h"
#include "file_writer/atomic_file.h"
#include "tools/exchange/edf_writer.h"
#include "tools/exchange/exchange_recording.h"
#include "tools/terminal_text.h"

namespace {

struct Placement {
    std::string subject;
    std::string session;  // empty: none
};

// A BIDS label: the letters and digits of text.
std::string label(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        if (std::isalnum(c) && c < 128) out += static_cast<char>(c);
    return out;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// The map: a TSV whose header names the columns folder, subject and (optionally) session.
bool readMap(const std::string& path, std::map<std::string, Placement>& map, std::string& failure) {
    std::ifstream in(path);
    if (!in) {
        failure = "cannot read the map " + pathText(path);
        return false;
    }
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = split(trimmed(line), '\t');
    auto column = [&](const char* name) {
        const auto found = std::find(header.begin(), header.end(), name);
        return found == header.end() ? -1 : static_cast<int>(found - header.begin());
    };
    const int folder = column("folder"), subject = column("subject"), session = column("session");
    if (folder < 0 || subject < 0) {
        failure = "the map " + pathText(path) + " needs the columns folder and subject (and may have session)";
        return false;
    }
    for (int number = 2; std::getline(in, line); ++number) {
        line = trimmed(line);
        if (line.empty()) continue;
        const std::vector<std::string> cells = split(line, '\t');
        auto cell = [&](int index) { return index >= 0 && index < static_cast<int>(cells.size()) ? cells[index] : ""; };
        Placement placement{label(cell(subject)), cell(session) == "n/a" ? "" : label(cell(session))};
        if (placement.subject.empty()) {
            failure = "the map " + pathText(path) + ", line " + std::to_string(number) + ": no subject label";
            return false;
        }
        std::string key = cell(folder);
        while (key.size() > 1 && key.back() == '/') key.pop_back();
        map[key == "." ? "" : key] = placement;
    }
    return true;
}

struct BidsRecording {
    Placement placement;
    std::string base;    // the data set's folder of the recording and its name's entities: DIR/sub-S_..._task-T
    std::string source;  // the recording's path in the study
    std::string name;    // its name's entities: sub-S_..._task-T[_acq-A]
};

// A subject's (or session's) scans.tsv: which name each source has in the
// data set, read once from the file and added to when the run ends.
struct Scans {
    std::string path;
    std::string contents;                        // as read; empty: no file
    std::map<std::string, std::string> names;    // source -> name
    std::set<std::string> taken;                 // every name the place has
    std::set<std::string> files;                 // the filenames listed
    std::vector<std::pair<std::string, std::string>> added;  // filename, source
};

class BidsRun {
public:
    explicit BidsRun(const BidsOptions& options) : options_(options) {}

    bool loadMap(std::string& failure) { return options_.map.empty() || readMap(options_.map, map_, failure); }

    // Each recording's name in the data set. One already there keeps the name
    // its place's scans.tsv records for its source, on every rerun; a new one
    // is named plainly when it is its place's only recording, else by its
    // stem (_acq-STEM), never by a name its place already has.
    void name(std::vector<ConvertJob>& jobs) {
        std::vector<std::optional<Placement>> placements;
        std::map<std::string, std::set<std::string>> sources;  // by place: every recording's, recorded or found
        for (ConvertJob& job : jobs) {
            placements.push_back(place(job));
            if (!placements.back()) continue;
            Scans& scans = scansOf(*placements.back());
            sources[scans.path].insert(tsvCell(sourceOf(job)));
            for (const auto& recorded : scans.names) sources[scans.path].insert(recorded.first);
        }
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            ConvertJob& job = jobs[i];
            if (!placements[i]) {
                job.state = ConvertJob::failed;
                job.reason = options_.map.empty()
                                   ? "not in a subject's folder (the first folder level is the subject, the second the session)"
                                   : "its folder is not in the map " + pathText(options_.map);
                continue;
            }
            const Placement& p = *placements[i];
            Scans& scans = scansOf(p);
            const std::string source = tsvCell(sourceOf(job));
            std::string name;
            const auto recorded = scans.names.find(source);
            if (recorded != scans.names.end()) {
                name = recorded->second;
            } else {
                const std::string plain = "sub-" + p.subject + (p.session.empty() ? "" : "_ses-" + p.session) + "_task-" + options_.task;
                name = plain;
                if (sources[scans.path].size() > 1) name += "_acq-" + label(stemOf(job.input));
                for (int n = 2; scans.taken.count(name) > 0; ++n)
                    name = plain + "_acq-" + label(stemOf(job.input)) + std::to_string(n);
            }
            scans.taken.insert(name);
            const std::string folder = placeFolder(p) + "/eeg";
            BidsRecording recording{p, folder + "/" + name, source, name};
            job.output = recording.base + "_eeg." + options_.format;
            recordings_[job.output] = recording;
        }
    }

    bool finish(const std::vector<ConvertJob>& jobs) {
        bool ok = true;
        std::set<std::string> subjects;
        for (const ConvertJob& job : jobs) {
            if (job.state != ConvertJob::converted && job.state != ConvertJob::skipped) continue;
            const auto found = recordings_.find(job.output);
            if (found == recordings_.end()) continue;
            subjects.insert("sub-" + found->second.placement.subject);
            ok = writeSidecars(job, found->second) && ok;
            Scans& scans = scansOf(found->second.placement);
            const std::string filename = "eeg/" + found->second.name + "_eeg." + options_.format;
            if (scans.names.count(found->second.source) == 0 || scans.files.count(filename) == 0) {
                scans.added.emplace_back(filename, found->second.source);
                scans.names[found->second.source] = found->second.name;
                scans.files.insert(filename);
            }
        }
        for (auto& entry : scans_) ok = writeScans(entry.second) && ok;
        ok = writeParticipants(subjects) && ok;
        ok = writeDescription() && ok;
        return ok;
    }

private:
    // The recording's path in the study: its folder there and its file's name.
    static std::string sourceOf(const ConvertJob& job) {
        const std::size_t slash = job.input.find_last_of('/');
        const std::string file = slash == std::string::npos ? job.input : job.input.substr(slash + 1);
        return job.folder.empty() ? file : job.folder + "/" + file;
    }

    std::string placeFolder(const Placement& p) const {
        return options_.dataset + "/sub-" + p.subject + (p.session.empty() ? "" : "/ses-" + p.session);
    }

    // The place's scans.tsv, read on first use: its rows' filename and source columns.
    Scans& scansOf(const Placement& p) {
        const std::string path = placeFolder(p) + "/sub-" + p.subject + (p.session.empty() ? "" : "_ses-" + p.session) + "_scans.tsv";
        const auto found = scans_.find(path);
        if (found != scans_.end()) return found->second;
        Scans& scans = scans_[path];
        scans.path = path;
        std::ifstream in(path);
        std::string line;
        if (!in || !std::getline(in, line)) return scans;
        scans.contents = line + "\n";
        const std::vector<std::string> header = split(trimmed(line), '\t');
        const auto at = [&](const char* column) {
            const auto hit = std::find(header.begin(), header.end(), column);
            return hit == header.end() ? -1 : static_cast<int>(hit - header.begin());
        };
        const int filename = at("filename"), source = at("source");
        while (std::getline(in, line)) {
            scans.contents += line + "\n";
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::vector<std::string> cells = split(line, '\t');
            if (filename < 0 || filename >= static_cast<int>(cells.size())) continue;
            const std::string& file = cells[filename];
            scans.files.insert(file);
            // eeg/NAME_eeg.EXT: the name is the part before _eeg.
            const std::size_t start = file.find_last_of('/') + 1, end = file.rfind("_eeg.");
            if (end == std::string::npos || end < start) continue;
            const std::string name = file.substr(start, end - start);
            scans.taken.insert(name);
            if (source >= 0 && source < static_cast<int>(cells.size()) && cells[source] != "n/a")
                scans.names.emplace(cells[source], name);
        }
        return scans;
    }

    // scans.tsv: the rows there are stay (a user may have added columns, such as acq_time), new recordings are added.
    bool writeScans(const Scans& scans) {
        if (scans.added.empty()) return true;
        std::string contents = scans.contents.empty() ? "filename\tsource\n" : scans.contents;
        const std::vector<std::string> header = split(trimmed(contents.substr(0, contents.find('\n'))), '\t');
        for (const auto& row : scans.added) {
            std::string line;
            for (std::size_t c = 0; c < header.size(); ++c)
                line += std::string(c == 0 ? "" : "\t") +
                        (header[c] == "filename" ? tsvCell(row.first) : header[c] == "source" ? tsvCell(row.second) : "n/a");
            contents += line + "\n";
        }
        return write(scans.path, contents);
    }

    std::optional<Placement> place(const ConvertJob& job) const {
        if (!options_.map.empty()) {
            const auto found = map_.find(job.folder);
            if (found == map_.end()) return std::nullopt;
            return found->second;
        }
        const std::vector<std::string> levels = split(job.folder, '/');
        if (job.folder.empty() || levels.size() > 2) return std::nullopt;
        Placement placement{label(levels[0]), levels.size() == 2 ? label(levels[1]) : ""};
        if (placement.subject.empty() || (levels.size() == 2 && placement.session.empty())) return std::nullopt;
        return placement;
    }

    bool write(const std::string& path, const std::string& contents) {
        OutputFile file(path);
        if (!standalone::makeFolders(parentFolderOf(path)) || !file.open()) {
            std::fprintf(stderr, "recread: %s\n", forTerminal(cannotWrite(pathText(path), file.failure())).c_str());
            return false;
        }
        file.writer().write(contents);
        if (!file.commit()) {
            std::fprintf(stderr, "recread: %s\n", forTerminal(cannotWrite(pathText(path), file.failure())).c_str());
            return false;
        }
        return true;
    }

    static std::string tsvCell(std::string text) {
        for (char& c : text)
            if (c == '\t' || c == '\n' || c == '\r') c = '_';
        return text.empty() ? "n/a" : text;
    }

    static std::string number(double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", value);
        return text;
    }

    bool writeSidecars(const ConvertJob& job, const BidsRecording& bids) {
        std::string failure;
        std::unique_ptr<ExchangeRecording> recording = ExchangeRecording::open(job.input, job.textHeader, failure);
        if (!recording) {
            std::fprintf(stderr, "recread: %s: %s\n", forTerminal(pathText(job.input)).c_str(), forTerminal(failure).c_str());
            return false;
        }
        // The rates the file states: each channel's own in EDF/BDF unless no record duration fits them.
        bool ownRates = false;
        if (options_.format != "set") {
            EdfOptions edf;
            edf.bdf = options_.format == "bdf";
            ownRates = !planEdf(*recording, edf).atBaseRate;
        }
        const std::vector<ExchangeChannel>& channels = recording->channels();
        std::string tsv = "name\ttype\tunits\tsampling_frequency\tstatus\tstatus_description\n";
        for (std::size_t c = 0; c < channels.size(); ++c) {
            const std::string name = options_.format == "set" ? recording->label(c) : edfLabel(recording->label(c));
            const double rate = recording->rate() / static_cast<double>(ownRates ? channels[c].scanDivider : 1);
            std::string description = "n/a";
            if (channels[c].truncated)
                description = "truncated: its samples end at " +
                              number(static_cast<double>(channels[c].samples * channels[c].scanDivider) / recording->rate()) +
                              " s; padded with its last sample";
            tsv += tsvCell(name) + "\tEEG\tn/a\t" + number(rate) + "\tgood\t" + description + "\n";
        }
        nlohmann::ordered_json json;
        json["TaskName"] = options_.task;
        json["SamplingFrequency"] = recording->rate();
        if (options_.lineFrequency.empty()) {
            json["PowerLineFrequency"] = "n/a";
        } else {
            json["PowerLineFrequency"] = std::strtod(options_.lineFrequency.c_str(), nullptr);
        }
        json["EEGReference"] = options_.reference.empty() ? "n/a" : options_.reference;
        json["SoftwareFilters"] = "n/a";
        json["EEGChannelCount"] = channels.size();
        json["EOGChannelCount"] = 0;
        json["ECGChannelCount"] = 0;
        json["EMGChannelCount"] = 0;
        json["MiscChannelCount"] = 0;
        json["RecordingDuration"] = static_cast<double>(recording->rows()) / recording->rate();
        json["RecordingType"] = "continuous";
        return write(bids.base + "_eeg.json", json.dump(2) + "\n") && write(bids.base + "_channels.tsv", tsv);
    }

    // participants.tsv: the rows there are stay, new subjects are added.
    bool writeParticipants(const std::set<std::string>& subjects) {
        const std::string path = options_.dataset + "/participants.tsv";
        std::ifstream in(path);
        std::string contents, line;
        std::set<std::string> listed;
        if (in) {
            while (std::getline(in, line)) {
                contents += line + "\n";
                listed.insert(line.substr(0, line.find('\t')));
            }
        }
        if (contents.empty()) contents = "participant_id\n";
        const std::size_t columns = split(trimmed(contents.substr(0, contents.find('\n'))), '\t').size();
        bool added = !in;
        for (const std::string& subject : subjects) {
            if (listed.count(subject) > 0) continue;
            contents += subject;
            for (std::size_t c = 1; c < columns; ++c) contents += "\tn/a";
            contents += "\n";
            added = true;
        }
        return !added || write(path, contents);
    }

    // dataset_description.json and README, when the data set has none.
    bool writeDescription() {
        bool ok = true;
        const std::string description = options_.dataset + "/dataset_description.json";
        if (!std::ifstream(description)) {
            nlohmann::ordered_json json;
            std::string name = options_.study;
            while (name.size() > 1 && name.back() == '/') name.pop_back();
            json["Name"] = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
            json["BIDSVersion"] = "1.8.0";
            json["DatasetType"] = "raw";
            json["GeneratedBy"] = nlohmann::json::array({{{"Name", "recread"}, {"Version", RECREAD_TOOLS_VERSION}}});
            ok = write(description, json.dump(2) + "\n") && ok;
        }
        // The column the scans.tsv files add to BIDS's own: where each recording came from, by which a
        // rerun knows the recordings already in the data set and keeps their names.
        const std::string scans = options_.dataset + "/scans.json";
        if (!std::ifstream(scans)) {
            nlohmann::ordered_json json;
            json["source"]["Description"] =
                "The recording's path in the study it was converted from (by recread bids, which keeps its name on every rerun).";
            ok = write(scans, json.dump(2) + "\n") && ok;
        }
        const std::string readme = options_.dataset + "/README";
        if (!std::ifstream(readme)) {
            ok = write(readme, "This data set was made by recread bids from the recordings of the study " + pathText(options_.study) +
                                     ", each written in " + (options_.format == "set" ? "an EEGLAB dataset" : options_.format == "edf" ? "EDF+" : "BDF+") +
                                     " with its sidecars.\nDescribe the study, its participants, its tasks and its equipment here "
                                     "before the data set is shared.\n") &&
                 ok;
        }
        return ok;
    }

    const BidsOptions& options_;
    std::map<std::string, Placement> map_;
    std::map<std::string, BidsRecording> recordings_;  // by output
    std::map<std::string, Scans> scans_;               // by path
};

}  // namespace

int runBids(const BidsOptions& options) {
    BidsRun run(options);
    std::string failure;
    if (!run.loadMap(failure)) {
        std::fprintf(stderr, "recread: %s\n", forTerminal(failure).c_str());
        return 1;
    }
    ConvertOptions convert = options.convert;
    convert.inputs = {options.study};
    convert.outputFolder = options.dataset;
    convert.format = options.format;
    convert.recursive = true;
    convert.nameOutputs = [&run](std::vector<ConvertJob>& jobs) { run.name(jobs); };
    convert.finishRun = [&run](const std::vector<ConvertJob>& jobs) { return run.finish(jobs); };
    return runConvert(convert);
}
