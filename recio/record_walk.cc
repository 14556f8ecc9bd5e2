// recio/record_walk.cc: the status-returning walk over a binary record file.
#include "recio/record_walk.h"

#include <cerrno>
#include <cstdio>

#include "recio/binary/framing.h"
#include "recio/report/report.h"
#include "recio/statement/failure.h"
#include "recio/sys/descriptor.h"
#include "recio/sys/names.h"
#include "recio/sys/os.h"
#include "recio/sys/platform.h"
#include "recio/sys/stream.h"
#include "recio/units/units.h"

namespace recio {
namespace {

// A stream that counts its position itself, so that a pipe has offsets too
// and a move past the end of a file is kept as the records claim it. A move
// from the start is in the inner stream's own positions (those tell()
// gives), as the framing makes one to return to where tell() found it.
class CountedStream final : public Stream {
 public:
  explicit CountedStream(std::unique_ptr<Stream> inner) : inner_(std::move(inner)) {}

  IoResult read(std::span<std::byte> out) override {
    const IoResult r = inner_->read(out);
    if (!r.failed() && r.value > 0) position_ += r.value;
    return r;
  }
  IoResult write(std::span<const std::byte>) override { return IoResult{-1, EBADF}; }
  // The inner stream's buffer: with one, the framing passes over data by
  // reading its last byte, which also fills the buffer with the records
  // after it, rather than asking the system for the file's size.
  BufferSpace buffer_space() const override { return inner_->buffer_space(); }
  IoResult seek(std::int64_t offset, Whence from) override {
    if (from == Whence::kEnd) return IoResult{-1, ESPIPE};
    std::int64_t moved = offset;
    if (from == Whence::kStart) {
      const IoResult here = inner_->tell();
      if (here.failed()) return here;
      moved = offset - here.value;
    }
    const IoResult r = inner_->seek(offset, from);
    if (r.failed()) return r;
    position_ += moved;
    return IoResult{position_, 0};
  }
  // The inner stream's position: what the framing checks against the size.
  IoResult tell() override { return inner_->tell(); }
  IoResult size() override { return inner_->size(); }
  // What a pass over data checks: the file's size now, as for the statements.
  IoResult current_size() override { return inner_->current_size(); }
  // Requests in the inner stream's positions, as tell() gives them.
  IoResult will_need(std::int64_t offset, std::int64_t n) override { return inner_->will_need(offset, n); }
  IoResult system_read_ahead(bool on) override { return inner_->system_read_ahead(on); }
  bool reads_wait() const override { return inner_->reads_wait(); }
  IoResult truncate(std::int64_t) override { return IoResult{-1, EBADF}; }
  IoResult flush() override { return inner_->flush(); }
  IoResult close() override { return inner_->close(); }
  int fd() const override { return inner_->fd(); }

  std::int64_t position() const { return position_; }
  bool regular() { return !inner_->tell().failed(); }

 private:
  std::unique_ptr<Stream> inner_;
  std::int64_t position_ = 0;
};

}  // namespace

struct RecordWalk::State {
  explicit State(int fd) : stream(make_stream(fd)), reader(stream, binary, &tally, &ahead) {
    tally.check_trailers = true;
  }
  CountedStream stream;
  BinaryState binary;
  FrameTally tally;
  Prefetch ahead;
  RecordReader reader;
};

const char* walk_message(const WalkStatus& status) { return walk_failure_message(status); }

std::string walk_report(const WalkStatus& status, const StatementContext& context,
                        std::string_view file_name) {
  return report_text(Locus{context, file_name}, walk_message(status));
}

std::string statement_report(const StatementContext& context, std::string_view file_name,
                             std::string_view message) {
  return report_text(Locus{context, file_name}, message);
}

std::string check_report(std::string_view message) {
  return std::string(kErrorLabel).append(message).append("\n");
}

std::string device_named_by(const std::string& path) {
  return path == "-" ? std::string() : device_of_path(path);
}

WalkFile open_for_walk(const std::string& path) {
  if (path == "-") {
    const int fd = os().dup(0);
    if (fd < 0) return WalkFile{-1, errno, {}};
    platform::set_untranslated(fd);
    return WalkFile{fd, 0, {}};
  }
  if (std::string device = device_named_by(path); !device.empty()) {
    return WalkFile{-1, EINVAL, std::move(device)};
  }
  const OpenResult opened = os().open(path.c_str(), OpenAccess::kRead, 0);
  return WalkFile{opened.fd, opened.error, {}};
}

std::string first_bytes(int fd, std::size_t most) {
  FileStatus status;
  if (os().fstat(fd, &status) != 0 || status.kind != FileKind::kRegular) return {};
  const IoResult position = descriptor::seek(fd, 0, Whence::kCurrent);
  if (position.failed() || descriptor::seek(fd, 0, Whence::kStart).failed()) return {};
  std::string bytes(most, '\0');
  std::size_t got = 0;
  while (got < most) {
    const ByteCount n = descriptor::read_some(fd, bytes.data() + got, most - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  (void)descriptor::seek(fd, position.value, Whence::kStart);
  bytes.resize(got);
  return bytes;
}

RecordWalk::RecordWalk(int fd) : state_(std::make_unique<State>(fd)) {}

RecordWalk::~RecordWalk() { state_->stream.close(); }

WalkStatus RecordWalk::begin() { return state_->reader.begin(); }

WalkStatus RecordWalk::take(void* out, std::int64_t n) { return state_->reader.take(out, n); }

WalkStatus RecordWalk::pass(std::int64_t n) { return state_->reader.pass(n); }

WalkStatus RecordWalk::finish() { return state_->reader.finish(); }

WalkStatus RecordWalk::pass_rest() { return state_->reader.pass_rest(); }

WalkStatus RecordWalk::move_to(std::int64_t position) {
  const IoResult moved = state_->stream.seek(position - offset(), Whence::kCurrent);
  if (moved.failed()) return WalkStatus{WalkError::kOs, moved.error};
  state_->binary = BinaryState{};
  return {};
}

void RecordWalk::ask_ahead(std::int64_t position, std::int64_t n) {
  const IoResult here = state_->stream.tell();
  if (here.failed()) return;
  (void)state_->stream.will_need(here.value + (position - offset()), n);
}

std::int64_t RecordWalk::offset() const { return state_->stream.position(); }

std::int64_t RecordWalk::record_bytes() const { return state_->tally.record_bytes; }

std::int32_t RecordWalk::subrecords() const { return state_->tally.subrecords; }

std::optional<std::int64_t> RecordWalk::size() const {
  if (!state_->stream.regular()) return std::nullopt;
  const IoResult size = state_->stream.size();
  if (size.failed()) return std::nullopt;
  return size.value;
}

std::int64_t RecordWalk::mismatches() const { return state_->tally.mismatches; }

TrailerMismatch RecordWalk::first_mismatch() const {
  return {state_->tally.mismatch_at, state_->tally.mismatch_leading, state_->tally.mismatch_value};
}

}  // namespace recio
