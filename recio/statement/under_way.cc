// recio/statement/under_way.cc: the one statement under way.
#include "recio/statement/under_way.h"

namespace recio {

constinit StatementsUnderWay the_statements_under_way;

void reset_statements() {
  StatementsUnderWay& under_way = statements_under_way();
  under_way.read.reset();
  under_way.binary.reset();
  under_way.write = WriteStatement{};
  std::vector<char>().swap(under_way.internal_record);
}

}  // namespace recio
