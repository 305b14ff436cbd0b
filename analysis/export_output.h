// The count as an export in the JSON format ncdu and gdu share: each worker
// spells the directories it finishes and the files it examines into a buffer
// of its own, handed to the assembler a batch at a time, so memory holds a few
// words per directory and never a file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analysis/dir_output.h"
#include "analysis/export_assembler.h"

namespace analysis {

class ExportOutput : public DirOutput {
public:
    explicit ExportOutput(std::shared_ptr<ExportAssembler> assembler) : assembler_(std::move(assembler)) {}
    bool wants_entries() const override { return true; }
    bool wants_dir_sizes() const override { return true; }
    std::unique_ptr<WorkerOutput> begin_worker() override;
    void merge(std::unique_ptr<WorkerOutput> worker) override;
    // The read errors known only now to the assembler, which then holds the whole tree.
    void finish() override;

private:
    class Worker;
    std::shared_ptr<ExportAssembler> assembler_;
    std::vector<std::unique_ptr<WorkerOutput>> parts_;
};

}  // namespace analysis
