// Format strings: the parser and its messages, the three-line error layout,
// the cursor's walk with repeat counts and reversion, and the per-unit cache.
#include "recio/format/format.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace recio {
namespace {

std::unique_ptr<ParsedFormat> parse_ok(std::string_view text) {
  FormatFailure failure;
  auto format = ParsedFormat::parse(text, FormatUse::kOutput, &failure);
  EXPECT_NE(format, nullptr) << text << ": " << parse_message(failure);
  return format;
}

TEST(FormatParser, BuildsTheTree) {
  struct Case { int line; std::string_view text; std::string_view dump; };
  const Case kCases[] = {
      {__LINE__, "(i10,2i5,70f10.2)", "(I10,2I5,70F10.2)"},
      {__LINE__, "(I10 , 2I5 , 70F10.2)", "(I10,2I5,70F10.2)"},
      {__LINE__, "  (i10,2i5,7 0f1\t0.2)", "(I10,2I5,70F10.2)"},  // blanks inside numbers
      {__LINE__, "(a10,2a5,70a10)", "(A10,2A5,70A10)"},
      {__LINE__, "(3x,i4,1h_,a2)", "(3X,I4,'_',A2)"},
      {__LINE__, "(a)", "(A)"},
      {__LINE__, "(i4a2)", "(I4,A2)"},  // the comma may be left out
      {__LINE__, "(i5.3,f0.0,i0,x)", "(I5.3,F0.0,I0,1X)"},
      {__LINE__, "(2(i3,x),3(2(a)))", "(2(I3,1X),3(2(A)))"},
      {__LINE__, "('it''s',\"say \"\"hi\"\"\")", "('it's','say \"hi\"')"},
      {__LINE__, "(2hAb,h ,3h,)()", "('Ab',' ',',)(')"},  // counted text is verbatim
      {__LINE__, "(i4)not looked at", "(I4)"},
      {__LINE__, "(i4,)", "(I4)"},
      {__LINE__, "()", "()"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    auto format = parse_ok(c.text);
    if (format != nullptr) {
      EXPECT_EQ(format->dump(), c.dump);
    }
  }
}

TEST(FormatParser, SourcePositionIsJustAfterTheLetter) {
  auto format = parse_ok("(i10, 2i5)");
  const FormatNode* i10 = format->root().child;
  EXPECT_EQ(i10->source, 2u);
  EXPECT_EQ(i10->next->source, 8u);
}

TEST(FormatParser, ReportsTheErrorAndWhereItStands) {
  struct Case { int line; std::string_view text; std::string_view message; std::size_t at; };
  const Case kCases[] = {
      {__LINE__, "a10", "Missing initial left parenthesis in format", 1},
      {__LINE__, "", "Missing initial left parenthesis in format", 0},
      {__LINE__, "(f10)", "Period required in format", 5},
      {__LINE__, "(a0)", "Zero width in format descriptor", 3},
      {__LINE__, "(i4.5)", "Minimum digits exceeds field width", 5},
      {__LINE__, "(i)", "Nonnegative width required in format", 3},
      {__LINE__, "(i4.)", "Nonnegative width required in format", 5},
      {__LINE__, "(f10.x)", "Nonnegative width required in format", 6},
      {__LINE__, "(i4", "Unexpected end of format string", 3},
      {__LINE__, "(i4,", "Unexpected end of format string", 4},
      {__LINE__, "(2", "Unexpected end of format string", 2},
      {__LINE__, "(0i4)", "Expected P edit descriptor in format", 2},
      {__LINE__, "(0x)", "Expected P edit descriptor in format", 2},
      {__LINE__, "(2,i4)", "Unexpected element ',' in format", 3},
      {__LINE__, "(2)", "Unexpected element ')' in format", 3},
      {__LINE__, "(2'a')", "Unexpected element ''' in format", 3},
      {__LINE__, "(i4,q)", "Unexpected element 'Q' in format", 5},  // upper case
      {__LINE__, "(,i4)", "Unexpected element ',' in format", 2},
      {__LINE__, "(e10.3)", "Unexpected element 'E' in format", 2},
      {__LINE__, "(5habc)", "Hollerith constant extends past the end of the format", 7},
      {__LINE__, "(h", "Hollerith constant extends past the end of the format", 2},
      {__LINE__, "('abc)", "Unterminated character constant in format", 6},
      {__LINE__, "(i4,'it''s)", "Unterminated character constant in format", 11},
      {__LINE__, "(2(i4)", "Unexpected end of format string", 6},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    FormatFailure failure;
    EXPECT_EQ(ParsedFormat::parse(c.text, FormatUse::kOutput, &failure), nullptr);
    EXPECT_EQ(parse_message(failure), c.message);
    EXPECT_EQ(failure.at, c.at);
  }
}

TEST(FormatParser, InputWidthsMustBePositive) {
  for (const std::string_view text : {"(i0)", "(f0.2)", "(i)"}) {
    SCOPED_TRACE(text);
    FormatFailure failure;
    EXPECT_EQ(ParsedFormat::parse(text, FormatUse::kInput, &failure), nullptr);
    EXPECT_EQ(parse_message(failure), "Positive width required in format");
  }
  FormatFailure failure;
  EXPECT_NE(ParsedFormat::parse("(i0,f0.2)", FormatUse::kOutput, &failure), nullptr);
}

TEST(FormatErrorText, ShowsTheFormatAndACaretUnderTheKthCharacter) {
  std::string long_format = "(";
  while (long_format.size() < 150) long_format += static_cast<char>('a' + long_format.size() % 26);
  struct Case { int line; std::string_view format; std::size_t k; std::string line2; std::string line3; };
  const Case kCases[] = {
      {__LINE__, "(i10,2i5,70f10.2)", 2, "(i10,2i5,70f10.2)", " ^"},
      {__LINE__, "a10", 1, "a10", "^"},
      {__LINE__, "", 0, "", "^"},
      {__LINE__, long_format, 60, long_format.substr(0, 80), std::string(59, ' ') + "^"},
      // Past 60 the line starts at character k - 39 and the caret is in column 40.
      {__LINE__, long_format, 61, long_format.substr(21, 80), std::string(39, ' ') + "^"},
      {__LINE__, long_format, 100, long_format.substr(60, 80), std::string(39, ' ') + "^"},
      {__LINE__, long_format, 150, long_format.substr(110), std::string(39, ' ') + "^"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    char out[kFormatMessageSize];
    EXPECT_EQ(std::string(format_error_text("Message", c.format, c.k, out)),
              "Message\n" + c.line2 + "\n" + c.line3);
  }
}

// The walk as a string: each element's dump, "|" for the stop marker, "-" for
// nothing and "!" for an exhausted restart.
std::string walk(FormatCursor& cursor, int calls) {
  std::string out;
  for (int i = 0; i < calls; ++i) {
    const FormatCursor::Step step = cursor.next_element();
    if (!out.empty()) out += ' ';
    if (step.exhausted) return out + "!";
    if (step.node == nullptr) {
      out += '-';
      continue;
    }
    switch (step.node->kind) {
      case NodeKind::kStop: out += '|'; break;
      case NodeKind::kA: out += 'A'; break;
      case NodeKind::kI: out += 'I' + std::to_string(step.node->width); break;
      case NodeKind::kF: out += 'F'; break;
      case NodeKind::kX: out += 'X'; break;
      case NodeKind::kLiteral: out += 'L'; break;
      case NodeKind::kGroup: out += '('; break;
    }
  }
  return out;
}

TEST(FormatWalk, RepeatsGroupsAndRevertsToTheLastOuterGroup) {
  struct Case { int line; std::string_view text; int calls; std::string_view want; };
  const Case kCases[] = {
      {__LINE__, "(i1,2i2,i3)", 6, "I1 I2 I2 I3 | I1"},  // no group: back to the first element
      {__LINE__, "(i1,2(a,x),i2)", 8, "I1 A X A X I2 | A"},  // the last group, then what follows
      {__LINE__, "(i1,2(a,2(f1.0)),i2)", 9, "I1 A F F A F F I2 |"},
      {__LINE__, "(i1,(a),(x,f1.0),i2)", 7, "I1 A X F I2 | X"},
      {__LINE__, "('a',x)", 3, "L X -"},  // no data descriptor: no reversion
      {__LINE__, "(i1,1000000000(),i2)", 3, "I1 I2 |"},  // an empty group ends at once
      {__LINE__, "(i1,())", 2, "I1 !"},  // the restarted walk finds nothing
      {__LINE__, "()", 2, "- -"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    auto format = parse_ok(c.text);
    if (format != nullptr) {
      FormatCursor cursor(*format);
      EXPECT_EQ(walk(cursor, c.calls), c.want);
    }
  }
}

TEST(FormatWalk, HeldNodeComesFirstAndAReversionAsksForANewRecord) {
  auto format = parse_ok("(i1,(x,i2))");
  FormatCursor cursor(*format);
  EXPECT_EQ(walk(cursor, 3), "I1 X I2");
  EXPECT_FALSE(cursor.take_new_record());
  EXPECT_EQ(walk(cursor, 1), "|");  // reverted: X is held back
  EXPECT_TRUE(cursor.take_new_record());
  EXPECT_FALSE(cursor.take_new_record());
  EXPECT_EQ(walk(cursor, 2), "X I2");
  cursor.hold(format->root().child);
  EXPECT_EQ(walk(cursor, 1), "I1");
  // Only X since the last reversion: the next end of the list gives nothing.
  auto plain = parse_ok("(i1,(x))");
  FormatCursor plain_cursor(*plain);
  EXPECT_EQ(walk(plain_cursor, 5), "I1 X | X -");
}

// The parsed format is a program that no walk changes: cursors on one
// format, in step or not, each walk it from its own first element.
TEST(FormatWalk, CursorsOnOneFormatWalkApart) {
  auto format = parse_ok("(i1,2(f1.0,3i2),a)");
  FormatCursor first(*format);
  EXPECT_EQ(walk(first, 4), "I1 F I2 I2");
  FormatCursor second(*format);
  EXPECT_EQ(walk(second, 2), "I1 F");
  // first: the third I2 held, then taken and used again on the quick path.
  EXPECT_EQ(walk(first, 1), "I2");
  EXPECT_EQ(walk(second, 3), "I2 I2 I2");
  EXPECT_EQ(walk(first, 6), "F I2 I2 I2 A |");
  EXPECT_EQ(walk(second, 5), "F I2 I2 I2 A");
  FormatCursor third(*format);
  EXPECT_EQ(walk(third, 2), "I1 F");
  EXPECT_EQ(walk(third, 4), "I2 I2 I2 F");
}

// Another format text in the same slot as `text`: of the same length, or
// longer. Found by trying texts, so that the cases hold whatever the rule
// that places a text in its slot.
std::string slot_partner(std::string_view text, bool same_length) {
  for (int n = 1; n < 100000; ++n) {
    const std::string candidate = "(i" + std::to_string(n) + ")";
    const bool fits = same_length ? candidate.size() == text.size() : candidate.size() > text.size();
    if (candidate != text && fits &&
        FormatCache::slot_of(candidate) == FormatCache::slot_of(text)) {
      return candidate;
    }
  }
  ADD_FAILURE() << "no text shares the slot of " << text;
  return "";
}

TEST(FormatCache, ATextsSlotIsOneOfSixteenAndEveryOneIsUsed) {
  // A text's slot depends on its characters alone, and texts that differ in
  // a few characters spread over all 16 slots.
  std::set<std::size_t> used;
  for (int n = 0; n < 1000; ++n) {
    const std::string text = "(i" + std::to_string(n) + ")";
    const std::size_t slot = FormatCache::slot_of(text);
    EXPECT_LT(slot, 16u);
    EXPECT_EQ(FormatCache::slot_of(std::string(text)), slot);
    used.insert(slot);
  }
  EXPECT_EQ(used.size(), 16u);
}

TEST(FormatCache, HitsOnlyOnTheSameText) {
  FormatCache cache;
  const ParsedFormat* stored = cache.store(parse_ok("(i1,i2)"));
  EXPECT_EQ(cache.find("(i1,i2)"), stored);
  FormatCursor cursor(*stored);
  EXPECT_EQ(walk(cursor, 1), "I1");
  EXPECT_EQ(cache.find("(i1,i2)"), stored);
  FormatCursor again(*cache.find("(i1,i2)"));
  EXPECT_EQ(walk(again, 1), "I1");  // a new walk starts from the first element

  // Texts that share a slot are told apart, whether or not their lengths agree.
  const std::string text = "(i27)";
  const std::string same_length = slot_partner(text, true);
  const std::string longer = slot_partner(text, false);
  ASSERT_NE(FormatCache::slot_of(text), FormatCache::slot_of("(i1,i2)"));
  cache.store(parse_ok(text));
  EXPECT_EQ(cache.find(same_length), nullptr);
  EXPECT_EQ(cache.find(longer), nullptr);
  EXPECT_NE(cache.find(text), nullptr);
  EXPECT_EQ(cache.find("(i1,i2)"), stored);  // an entry of another slot stays
  cache.store(parse_ok(same_length));         // replaces its slot's entry
  EXPECT_EQ(cache.find(text), nullptr);
  EXPECT_NE(cache.find(same_length), nullptr);
}

TEST(FormatCache, KeepsOneFormatPerSlot) {
  // One text for every slot: all of them are found afterwards, each the
  // format stored for it.
  FormatCache cache;
  std::map<std::size_t, std::pair<std::string, const ParsedFormat*>> by_slot;
  for (int n = 0; by_slot.size() < 16 && n < 1000; ++n) {
    const std::string text = "(i" + std::to_string(n) + ")";
    if (by_slot.contains(FormatCache::slot_of(text))) continue;
    by_slot[FormatCache::slot_of(text)] = {text, cache.store(parse_ok(text))};
  }
  ASSERT_EQ(by_slot.size(), 16u);
  for (const auto& [slot, entry] : by_slot) {
    SCOPED_TRACE(entry.first);
    EXPECT_EQ(cache.find(entry.first), entry.second);
    EXPECT_EQ(entry.second->dump(), "(I" + entry.first.substr(2));
  }
}

TEST(FormatNodes, ManyNodesComeFromSeveralBlocks) {
  std::string text = "(";
  for (int i = 0; i < 200; ++i) text += "i1,";
  text += "i9)";
  auto format = parse_ok(text);
  std::string expected = "(";
  for (int i = 0; i < 200; ++i) expected += "I1,";
  EXPECT_EQ(format->dump(), expected + "I9)");
  EXPECT_GT(format->nodes(), 64u);  // past the inline room of a cursor, too
  FormatCursor cursor(*format);
  EXPECT_EQ(walk(cursor, 202).substr(600), "I9 |");
}

}  // namespace
}  // namespace recio
