/*
 * Turns the recordings found into jobs and settles, before a worker starts, which of them are
 * converted. planJobs makes three passes: it gathers the identity, size and time of the input
 * files, then names the outputs and groups the jobs by them, then applies the refusals and the
 * skip rule. The last pass needs both tables complete, because a job's output may be the input of
 * a later job.
 */
#include "convert_jobs.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <recread.h>

#include "output_paths.h"
#include "recording_handles.h"
#include "streamed_commands.h"
#include "runtime/file_identity.h"
#include "tools/terminal_text.h"

// Moves the paths out of study, so its recordings must not be read afterwards; its other lists are
// left as they are.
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
    // The latest modification time among each job's input files. It stays -1 when none could be
    // read, and such a job is not skipped as up to date.
    std::vector<std::int64_t> newestInput(jobs.size(), -1);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        ConvertJob& job = jobs[i];
        if (job.textHeader && job.dataPath.empty()) {
            TextRecording header(job.input);
            // A header that cannot be read leaves dataPath empty; the job stays pending, with the
            // header as its one input file.
            if (header.ok()) job.dataPath = header.dataPath();
        }
        job.inputFiles = {job.input};
        if (job.textHeader && !job.dataPath.empty()) job.inputFiles.push_back(job.dataPath);
        for (const std::string& file : job.inputFiles) {
            const std::optional<FileState> status = fileStateOf(file);
            if (!status) continue;
            // emplace keeps the first path for an identity, so a data file shared by two headers
            // is entered once, though its size counts for both jobs.
            inputs.emplace(status->identity, file);
            job.inputBytes += status->size;
            newestInput[i] = std::max(newestInput[i], status->modifiedNs);
        }
    }
    // Recordings by output: rec.bin and rec.hdr in one folder would both be rec.mat.
    std::unordered_map<std::string, std::vector<std::size_t>> byOutput;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        ConvertJob& job = jobs[i];
        if (job.state != ConvertJob::pending) continue;  // refused by the command's own naming
        // With output folder out, job folder sub and format mat, rec.bin goes to rec.mat in
        // out/sub; without an output folder it goes beside its input. A name the command has
        // already given is kept.
        std::string folder = options.outputFolder.empty() ? parentFolderOf(job.input)
                             : job.folder.empty()         ? options.outputFolder
                                                          : pathIn(options.outputFolder, job.folder);
        if (job.output.empty()) job.output = pathIn(folder, stemOf(job.input) + "." + options.format);
        byOutput[job.output].push_back(i);
    }
    // What the process can have now, read once for the whole plan (each
    // reading parses the system's files, as much work as a small recording's check).
    const std::uint64_t available = recread_available_memory();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        ConvertJob& job = jobs[i];
        progress("checking outputs: " + std::to_string(i + 1) + " of " + std::to_string(jobs.size()) + " recordings",
                 i == 0 || i + 1 == jobs.size());
        if (job.state != ConvertJob::pending) continue;
        // Jobs refused earlier were passed over just above, so this group exists and holds at
        // least this job.
        const std::vector<std::size_t>& sharing = byOutput[job.output];
        if (sharing.size() > 1) {
            // Neither is written: which of them the output held would depend on the order they were found in.
            std::string names;
            for (std::size_t k = 0; k < sharing.size(); ++k) {
                // Three inputs a, b and c are joined as "a, b and c", two as "a and b".
                names += (k == 0 ? "" : k + 1 == sharing.size() ? " and " : ", ") + pathText(jobs[sharing[k]].input);
            }
            job.state = ConvertJob::failed;
            job.reason = names + (sharing.size() == 2 ? " would both be written to " : " would all be written to ") + pathText(job.output) +
                         ": none is converted; convert them to separate folders (-o)";
            continue;
        }
        const std::optional<FileState> status = fileStateOf(job.output);
        const bool exists = status.has_value();
        if (exists && !status->regular) {
            job.state = ConvertJob::failed;
            job.reason = "will not write " + pathText(job.output) + ": it is not a regular file";
            continue;
        }
        if (exists) {
            // Compared by file identity and not by path text, against the inputs of all jobs. This
            // comes before the force option is looked at, so forcing does not lift the refusal.
            auto input = inputs.find(status->identity);
            if (input != inputs.end()) {
                job.state = ConvertJob::failed;
                job.reason = "will not write " + pathText(job.output) + ": it is the input file " + pathText(input->second);
                continue;
            }
        }
        // An output converted with warnings is not up to date for a --strict
        // run: that run converts the recording again, as it would a new one.
        if (!options.force && exists && newestInput[i] >= 0 && status->modifiedNs > newestInput[i] &&
            !(options.strict && fileStateOf(warningsRecordOf(job.output)))) {
            job.state = ConvertJob::skipped;
            job.reason = pathText(job.output) + " is newer than the recording";
            continue;
        }
        const ConversionMemory memory = conversionMemory(job.input, job.textHeader, options, available);
        job.memory = memory.reserved;
        job.share = memory.share;
    }
}
