#include "convert_jobs.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "file_identity.h"
#include "output_paths.h"
#include "recording_handles.h"
#include "streamed_commands.h"
#include "tools/terminal_text.h"

namespace {

// What converting a recording holds at once: its host matrix and, while it
// is read, up to as much again of the reading core's working memory.
std::int64_t memoryNeeded(const ConvertJob& job) {
    double cells = 0;
    if (job.textHeader) {
        TextRecording header(job.input);
        if (header.ok()) cells = static_cast<double>(header.info().data_points) * (header.info().channels + 1.0);
    } else {
        BinaryRecording binary(job.input);
        if (binary.ok()) cells = static_cast<double>(binary.info().rows) * (binary.info().channels + 1.0);
    }
    return static_cast<std::int64_t>(std::min(cells * 16.0, 9e18)) + (std::int64_t{64} << 20);
}

}  // namespace

std::vector<ConvertJob> jobsOf(StudyInputs& study) {
    std::vector<ConvertJob> jobs;
    jobs.reserve(study.recordings.size());
    for (FoundRecording& found : study.recordings) {
        ConvertJob job;
        job.input = std::move(found.path);
        job.textHeader = found.textHeader;
        job.folder = std::move(found.folder);
        job.dataPath = std::move(found.dataPath);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

void planJobs(std::vector<ConvertJob>& jobs, const ConvertOptions& options, const PlanProgress& progress) {
    std::unordered_map<FileIdentity, std::string, FileIdentityHash> inputs;
    std::vector<std::int64_t> newestInput(jobs.size(), -1);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        ConvertJob& job = jobs[i];
        if (job.textHeader && job.dataPath.empty()) {
            TextRecording header(job.input);
            if (header.ok()) job.dataPath = header.dataPath();
        }
        job.inputFiles = {job.input};
        if (job.textHeader && !job.dataPath.empty()) job.inputFiles.push_back(job.dataPath);
        for (const std::string& file : job.inputFiles) {
            const std::optional<FileStatus> status = fileStatusOf(file);
            if (!status) continue;
            inputs.emplace(status->identity, file);
            job.inputBytes += status->size;
            newestInput[i] = std::max(newestInput[i], status->modified);
        }
    }
    std::unordered_set<std::string> outputs;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        ConvertJob& job = jobs[i];
        progress("checking outputs: " + std::to_string(i + 1) + " of " + std::to_string(jobs.size()) + " recordings",
                 i == 0 || i + 1 == jobs.size());
        if (job.state != ConvertJob::pending) continue;  // refused by the command's own naming
        std::string folder = options.outputFolder.empty() ? folderOf(job.input)
                             : job.folder.empty()         ? options.outputFolder
                                                          : options.outputFolder + "/" + job.folder;
        if (job.output.empty()) job.output = folder + "/" + stemOf(job.input) + "." + options.format;
        if (!outputs.insert(job.output).second) {
            job.state = ConvertJob::failed;
            job.reason = pathText(job.output) + " is also the output of an earlier recording";
            continue;
        }
        const std::optional<FileStatus> status = fileStatusOf(job.output);
        const bool exists = status.has_value();
        if (exists && !status->regular) {
            job.state = ConvertJob::failed;
            job.reason = "will not write " + pathText(job.output) + ": it is not a regular file";
            continue;
        }
        if (exists) {
            auto input = inputs.find(status->identity);
            if (input != inputs.end()) {
                job.state = ConvertJob::failed;
                job.reason = "will not write " + pathText(job.output) + ": it is the input file " + pathText(input->second);
                continue;
            }
        }
        if (!options.force && exists && newestInput[i] >= 0 && status->modified > newestInput[i]) {
            job.state = ConvertJob::skipped;
            job.reason = pathText(job.output) + " is newer than the recording";
            continue;
        }
        job.memory = std::min(memoryNeeded(job), conversionMemoryCeiling(options));
    }
}
