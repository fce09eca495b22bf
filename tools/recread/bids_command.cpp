// recread bids: a study's recordings as a BIDS data set. The study's folders
// name the subjects and sessions (the first level a subject, the second a
// session; or the rows of a map), each recording becomes
// sub-S[/ses-E]/eeg/sub-S[_ses-E]_task-T[_acq-A]_eeg.EXT by recread
// convert's own planning, workers, rules and warnings (the outputs named
// here before the plan, so that a rerun converts only what is new or
// changed), and once the conversions have ended each recording's sidecars
// (_eeg.json, _channels.tsv) and the data set's files (dataset_description.json,
// participants.tsv, README) are written; those two a user may have edited
// are only added to, never replaced.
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
    std::string base;  // the data set's folder of the recording and its name's entities: DIR/sub-S_..._task-T
};

class BidsRun {
public:
    explicit BidsRun(const BidsOptions& options) : options_(options) {}

    bool loadMap(std::string& failure) { return options_.map.empty() || readMap(options_.map, map_, failure); }

    void name(std::vector<ConvertJob>& jobs) {
        std::vector<std::optional<Placement>> placements;
        std::map<std::pair<std::string, std::string>, int> perPlace;
        for (ConvertJob& job : jobs) {
            placements.push_back(place(job));
            if (placements.back()) ++perPlace[{placements.back()->subject, placements.back()->session}];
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
            std::string folder = options_.dataset + "/sub-" + p.subject + (p.session.empty() ? "" : "/ses-" + p.session) + "/eeg";
            std::string name = "sub-" + p.subject + (p.session.empty() ? "" : "_ses-" + p.session) + "_task-" + options_.task;
            // Several recordings of one subject and session: each named by its file's stem.
            if (perPlace[{p.subject, p.session}] > 1) name += "_acq-" + label(stemOf(job.input));
            BidsRecording recording{p, folder + "/" + name};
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
        }
        ok = writeParticipants(subjects) && ok;
        ok = writeDescription() && ok;
        return ok;
    }

private:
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
        if (!standalone::makeFolders(folderOf(path)) || !file.open()) {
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
