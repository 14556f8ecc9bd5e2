// recio/format/record_layout.h: the layout of one fixed-format record, learned from a
// write statement while it runs (see learn_record_layout() in built_records.h): where
// each item's field lies, its descriptor, and the characters around the
// fields. The walk of a format depends only on the kinds and the number of
// the items, and an I or F field of a given width fills exactly that width
// whatever its value, so a statement with the same format on the same unit
// and items of the same kinds makes a record of this layout: build() makes it
// by editing the new values into their places, without the interpreter.
//
// A layout owns copies of everything it uses: building records needs no unit,
// no statement and no lock, and any number of threads may build from one
// layout at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "recio/format/format.h"

namespace recio {

// Watches the record of a fixed-format statement on a unit while it is
// built: told of each data field as its item is placed (at `offset` of the
// record), of each record after the first, and of the last record when the
// statement ends (its characters without CR LF). The statement's items then
// all take the general walk of the format.
class RecordObserver {
 public:
  virtual void field(std::size_t offset, const FormatNode& node) = 0;
  virtual void new_record() = 0;
  virtual void complete(const char* record, std::size_t length) = 0;

 protected:
  ~RecordObserver() = default;
};

// A layout is learned by watching the first line of a run of statements.
class RecordLayout final : public RecordObserver {
 public:
  // True when nothing was learned: records of that statement cannot be built.
  bool empty() const { return length_ == 0; }
  // Characters of a record, its CR LF included.
  std::size_t length() const { return length_; }

  // Builds `count` records one after the other at `out`, which has room for
  // count * length() characters, and writes nothing outside them. The values lie as in a table with
  // a column per field: record r takes the value of its j-th I field (in
  // list order) from integers[r + j * integer_stride], and of its k-th F
  // field from reals[r + k * real_stride]. Returns the end of the last record.
  char* build(char* out, std::size_t count, const std::int32_t* integers,
              std::ptrdiff_t integer_stride, const float* reals,
              std::ptrdiff_t real_stride) const;
  // The same with 64-bit reals.
  char* build(char* out, std::size_t count, const std::int32_t* integers,
              std::ptrdiff_t integer_stride, const double* reals,
              std::ptrdiff_t real_stride) const;

  // Learning, as the observer of a write statement: a field whose width
  // depends on its value, a text item, or a second record cannot be built
  // again, and nothing is learned.
  void field(std::size_t offset, const FormatNode& node) override {
    if (node.kind == NodeKind::kA || node.width <= 0) {
      give_up();
      return;
    }
    add_fields(offset, 1, node.kind == NodeKind::kF, node.width, node.digits);
  }
  void new_record() override { give_up(); }
  void complete(const char* record, std::size_t length) override { finish(record, length); }

  // Forgets everything: the layout is empty and ready to learn.
  void clear();
  // `count` fields of one descriptor (I or F, `width` > 0) side by side from
  // character `offset` of the record; fields must come in record order.
  void add_fields(std::size_t offset, std::size_t count, bool real, int width, int digits);
  // The statement made more than one record or an item this layout cannot
  // build again: nothing is learned.
  void give_up() { failed_ = true; }
  // The statement's record is complete: `record` holds its `length`
  // characters without CR LF. Leaves the layout empty if the learning failed.
  void finish(const char* record, std::size_t length);

 private:
  struct Fields {
    std::size_t offset = 0;  // of the first field in the record
    std::size_t count = 0;   // fields of this descriptor side by side
    int width = 0;
    int digits = 0;          // I: the minimum digits (or none); F: the places
    bool real = false;
  };

  // A stretch of characters between fields (or before the first, or after
  // the last with the CR LF) that is not empty.
  struct Stretch {
    std::size_t offset = 0;
    std::size_t length = 0;
  };

  template <class Real>
  char* build_records(char* out, std::size_t count, const std::int32_t* integers,
                      std::ptrdiff_t integer_stride, const Real* reals,
                      std::ptrdiff_t real_stride) const;

  std::vector<Fields> fields_;
  std::vector<Stretch> stretches_;
  std::string text_;        // the learned record with CR LF, then 16 blanks
  std::size_t length_ = 0;  // of the record; 0: nothing learned
  bool failed_ = false;
};

}  // namespace recio
