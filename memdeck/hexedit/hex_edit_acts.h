// Undo and redo history of the hex edit control: two rings of Limit + 1 slots that move in
// step. The undo record of an action and its redo record sit at the same slot index, so
// undoing walks both rings back and redoing walks both forward.
#pragma once

#include <cstdint>
#include <vector>

namespace memdeck {

enum class THexEditActKind : std::uint8_t { Replace = 1, Insert = 2, Delete = 3 };

// One recorded step. Only the bytes the step touched are kept, never the whole buffer.
struct THexEditAct {
  bool Used = false;
  THexEditActKind Kind = THexEditActKind::Replace;
  std::vector<std::uint8_t> Bytes;
  std::int64_t Position = 0;  // byte index
  std::int64_t Count = 0;     // byte count
  std::int64_t CaretPos = 0;  // nibble position of the caret when the record was pushed
};

class THexEditActsMgr {
 public:
  explicit THexEditActsMgr(int limit = 10) { SetLimit(limit); }

  // Re-creates both rings with limit + 1 slots; the history is lost. 0 disables undo.
  void SetLimit(int limit);
  int Limit() const { return limit_; }

  // Takes the slot at the ring's current end, cleared and marked used; forgets the oldest
  // action when the ring is full. The caller fills the record.
  THexEditAct& PushUndo();
  THexEditAct& PushRedo();
  // Only when CanUndo / CanRedo.
  THexEditAct& PopUndo();
  THexEditAct& PopRedo();

  bool CanUndo() const { return undoCur_ != undoTail_; }
  bool CanRedo() const { return redoRing_[redoCur_].Used; }

 private:
  std::size_t Next(std::size_t i) const { return (i + 1) % undoRing_.size(); }
  std::size_t Prev(std::size_t i) const { return (i + undoRing_.size() - 1) % undoRing_.size(); }
  THexEditAct& Push(std::vector<THexEditAct>& ring, std::size_t& cur, std::size_t& tail);

  int limit_ = 0;
  std::vector<THexEditAct> undoRing_;
  std::vector<THexEditAct> redoRing_;
  std::size_t undoCur_ = 0;
  std::size_t undoTail_ = 0;
  std::size_t redoCur_ = 0;
  std::size_t redoTail_ = 0;
};

}  // namespace memdeck
