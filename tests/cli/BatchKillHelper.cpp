// A batch that kills itself with SIGKILL at a chosen point, as a crash or
// a kill -9 would stop the program:
//   batch_kill_helper caption POINT PHOTO...   writes "Killed" as description
//   batch_kill_helper rename POINT FOLDER       renames by the pattern "%I"
//   batch_kill_helper writers POINT PHOTO...   as caption, on four threads
//                                              at once, as shift --apply writes
// Points: before-write-N (its record is on disk), mid-write-N,
// after-write-N, before-end (caption, writers); after-rename-1,
// link-of-rename-2, after-rename-3, before-end (rename).
// The journal is the default one ($XDG_STATE_HOME). Exit status 3 when the
// point was never reached.
#include <atomic>
#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

#include "catalogue/ParallelPhotoEdits.h"
#include "catalogue/PhotoEdit.h"
#include "exif/Exif_stl.h"
#include "journal/Journal.h"
#include "rename/RenameBatch.h"

using namespace lumitag;

namespace {

class Killer : public PhotoWriteObserver, public RenameObserver, public Texif_stl::tracer {
public:
    Killer(journal::BatchWriter& batch, std::string point) : batch_(batch), point_(std::move(point)) {}

    // Called from several threads at once by the writers.
    bool BeforeWrite(const Texif_stl& document, const std::vector<std::uint8_t>& newHead) override
    {
        const bool recorded = batch_.BeforeWrite(document, newHead);
        At("before-write-" + std::to_string(++writes_));
        return recorded;
    }
    void Written(const Texif_stl& document) override
    {
        batch_.Written(document);
        At("after-write-" + std::to_string(++written_));
    }
    // The engine says "Writing file" once its temporary file exists.
    void trace(const std::string& text) override
    {
        if (text.starts_with("Writing file"))
            At("mid-write-" + std::to_string(writes_));
    }

    int BeforeRenames(const std::vector<std::pair<std::string, std::string>>& renames) override
    {
        renames_ = renames;
        return batch_.BeforeRenames(renames);
    }
    void Renamed(std::size_t index) override
    {
        batch_.Renamed(index);
        At("after-rename-" + std::to_string(index + 1));
        // A rename made as a hard link then an unlink, stopped in between.
        if (point_ == "link-of-rename-2" && index == 0 && renames_.size() > 1) {
            link(renames_[1].first.c_str(), renames_[1].second.c_str());
            At("link-of-rename-2");
        }
    }

    void At(const std::string& point)
    {
        if (point == point_)
            raise(SIGKILL);
    }

private:
    journal::BatchWriter& batch_;
    std::string point_;
    std::atomic<int> writes_{0};
    std::atomic<int> written_{0};
    std::vector<std::pair<std::string, std::string>> renames_;
};

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 4)
        return 2;
    const std::string kind = argv[1];
    const journal::Journal journal;
    journal::BatchWriter batch(journal, kind == "rename" ? journal::BatchKind::Rename : journal::BatchKind::Caption,
                               "kill test");
    Killer killer(batch, argv[2]);
    Texif_stl exif;
    exif.tracer = &killer;
    if (kind == "caption") {
        PhotoEdits edits;
        edits.imageDescription = "Killed";
        for (int i = 3; i < argc; ++i)
            ApplyPhotoEdits(exif, argv[i], edits, &killer);
    } else if (kind == "writers") {
        PhotoEdits edits;
        edits.imageDescription = "Killed";
        ParallelPhotoEdits writing(std::vector<std::string>(argv + 3, argv + argc), edits, &killer, &killer, {}, 4);
        while (!writing.Done())
            writing.Take(100);
    } else {
        RenameSettings settings;
        settings.pattern = "%I";
        settings.rootFolder = argv[3];
        settings.apply = true;
        settings.observer = &killer;
        RenameTree(settings, exif);
    }
    killer.At("before-end");
    batch.Finish();
    return 3;
}
