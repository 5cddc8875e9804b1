#include "memdeck/hexedit/hex_edit_acts.h"

#include <stdexcept>

namespace memdeck {

void THexEditActsMgr::SetLimit(int limit) {
  limit_ = limit < 0 ? 0 : limit;
  const auto slots = static_cast<std::size_t>(limit_) + 1;
  undoRing_.assign(slots, THexEditAct{});
  redoRing_.assign(slots, THexEditAct{});
  undoCur_ = undoTail_ = redoCur_ = redoTail_ = 0;
}

THexEditAct& THexEditActsMgr::Push(std::vector<THexEditAct>& ring, std::size_t& cur, std::size_t& tail) {
  const std::size_t taken = cur;
  ring[taken] = THexEditAct{};
  ring[taken].Used = true;
  if (Next(taken) == tail) tail = Next(tail);  // full: the oldest action is forgotten
  cur = Next(taken);
  ring[cur].Used = false;  // nothing undone earlier can be redone after a new action
  return ring[taken];
}

THexEditAct& THexEditActsMgr::PushUndo() { return Push(undoRing_, undoCur_, undoTail_); }
THexEditAct& THexEditActsMgr::PushRedo() { return Push(redoRing_, redoCur_, redoTail_); }

THexEditAct& THexEditActsMgr::PopUndo() {
  if (!CanUndo()) throw std::logic_error("PopUndo without an undoable action");
  undoCur_ = Prev(undoCur_);
  redoCur_ = Prev(redoCur_);
  return undoRing_[undoCur_];
}

THexEditAct& THexEditActsMgr::PopRedo() {
  if (!CanRedo()) throw std::logic_error("PopRedo without a redoable action");
  THexEditAct& slot = redoRing_[redoCur_];
  redoCur_ = Next(redoCur_);
  undoCur_ = Next(undoCur_);
  return slot;
}

}  // namespace memdeck
