/*
 * Checks a usage request's method element and turns it into a CheckedBatch or a one-line problem.
 * ReadUsageBatch walks the tree top down: one batch-identity argument holding one usage list, the
 * list's attributes from kListFields, then each record through ReadRecord, which reads
 * kRecordFields in table order. The first problem found stops the reading, and reading.batch is
 * set only when none was found. Values quoted in problems are cut by Quote; a record without an
 * identity gets one from sha1, and a sent batch identity must equal sha1 of the records'
 * identities.
 */
#include "protocol/request_reader.h"

#include <iterator>

#include "base/integer_text.h"
#include "base/text.h"
#include "protocol/record_fields.h"
#include "protocol/usage_protocol.h"
#include "protocol/wire_time.h"

namespace korvex::protocol {

namespace {

std::string Text(std::string_view name) {
  return std::string(name);
}

std::string Name(Field field) {
  return Text(NameOf(field));
}

// "lVer, pID, ...": the list's attributes for a message.
std::string ListFieldNames() {
  std::string names;
  for (const FieldSpec& spec : kListFields) {
    if (!names.empty()) names += ", ";
    names += spec.name;
  }
  return names;
}

// A client's value in a message: its first 100 characters, so that an oversized value never comes
// back whole in a reply or a log line.
std::string Quote(std::string_view value) {
  // Counts UTF-8 code points: end moves past a lead byte and then past its continuation bytes, so
  // a cut never splits a character; e.g. 120 ASCII letters give the first 100 between quotes
  // followed by "...".
  constexpr std::size_t kQuoted = 100;
  std::size_t end = 0;
  for (std::size_t characters = 0; end < value.size() && characters < kQuoted; ++characters) {
    ++end;
    while (end < value.size() && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
      ++end;
  }
  std::string quoted;
  // Room for two quotes and three dots.
  quoted.reserve(end + 5);
  quoted += '\'';
  quoted.append(value, 0, end);
  quoted += '\'';
  if (end < value.size()) quoted += "...";
  return quoted;
}

// The problem of a text longer than its field holds, empty when it fits.
std::string CheckLength(const FieldSpec& spec, std::string_view value) {
  // capacity counts the terminator, so a value fits when its UTF-16 length is below it; e.g. with
  // capacity 64, 63 units pass and 64 give "Ver is longer than 63 characters". Capacity 0 skips
  // the check.
  if (spec.capacity == 0 || Utf16Length(value) < spec.capacity) return {};
  return std::string(spec.name) + " is longer than " + std::to_string(spec.capacity - 1) +
         " characters";
}

// Trims spaces, tabs and line breaks from both ends; an all-blank text gives an empty view.
std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Reads one record element; returns the problem, empty when there is none.
std::string ReadRecord(const WireElement& rec, int64_t now, Sha1HexFunction sha1,
                       CheckedRecord& record) {
  // The texts in request order, as kRecordFields lists them.
  std::string* const texts[] = {&record.version,  &record.hostName, &record.hostSid,
                                &record.userName, &record.userSid,  &record.clientAttributes};
  // The six texts line up with the first six entries of kRecordFields, so the table's order ties
  // each attribute to its member; a missing or overlong value stops the record.
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const std::string* value = rec.Attribute(kRecordFields[i].name);
    if (!value) {
      return "a " + Text(kRecordElement) + " has no " + std::string(kRecordFields[i].name) +
             " attribute";
    }
    if (std::string problem = CheckLength(kRecordFields[i], *value); !problem.empty())
      return problem;
    *texts[i] = *value;
  }
  const std::string* start = rec.Attribute(NameOf(Field::StartTime));
  const std::string* end = rec.Attribute(NameOf(Field::EndTime));
  if (!start || !end) {
    return "a " + Text(kRecordElement) + " has no " + Name(Field::StartTime) + " or " +
           Name(Field::EndTime) + " attribute";
  }
  // Both times are parsed before either is judged, so a bad start is reported ahead of a bad end.
  const auto startTime = ParseWireTime(*start), endTime = ParseWireTime(*end);
  if (!startTime) return "bad " + Name(Field::StartTime) + " " + Quote(*start);
  if (!endTime) return "bad " + Name(Field::EndTime) + " " + Quote(*end);
  // A record may start and end at the same moment and may end at most kMaxFutureSeconds after now;
  // the start is bounded only through the end.
  if (*endTime < *startTime)
    return "a " + Text(kRecordElement) + " ends (" + *end + ") before it starts (" + *start + ")";
  if (*endTime > now + kMaxFutureSeconds)
    return "a " + Text(kRecordElement) + " ends far in the future (" + *end + ")";
  record.startTime = *startTime;
  record.endTime = *endTime;

  // A sent identity is checked for form only, not recomputed.
  if (const std::string* id = rec.Attribute(NameOf(Field::RecordId))) {
    if (!IsIdentity(*id)) return "bad " + Name(Field::RecordId) + " " + Quote(*id);
    record.recordId = *id;
  } else {
    // A client of the older layout sends no identity: the record's own texts stand for it, so
    // that the same record sent twice is still kept once.
    std::string content;
    // The digest input is the six texts each followed by a line feed, then start and end as sent;
    // e.g. version "1", five empty texts and times S and E give "1\n\n\n\n\n\nS\nE".
    for (const std::string* text : texts) {
      content += *text;
      content += '\n';
    }
    content += *start + '\n' + *end;
    record.recordId = sha1(content);
  }
  return {};
}

}  // namespace

BatchReading ReadUsageBatch(const WireElement& method, int64_t now, Sha1HexFunction sha1) {
  BatchReading reading;
  std::string& problem = reading.problem;
  const std::vector<WireElement>& arguments = method.children;
  // The method must hold exactly one child, the batch-identity argument in the service namespace,
  // before the list inside it is looked at.
  if (arguments.size() != 1 || !arguments[0].Is(kServiceNamespace, kBatchIdArgument)) {
    problem = Text(kLogUsageMethod) + " does not hold exactly one " + Text(kBatchIdArgument);
    return reading;
  }
  const std::vector<WireElement>& lists = arguments[0].children;
  if (lists.size() != 1 || !lists[0].Is(kServiceNamespace, kUsageListElement)) {
    problem = Text(kBatchIdArgument) + " does not hold exactly one " + Text(kUsageListElement);
    return reading;
  }
  const WireElement& list = lists[0];

  CheckedBatch batch;
  // The argument's own trimmed text is the batch identity: empty means none was sent, anything
  // else must have an identity's form.
  batch.batchId = std::string(Trim(arguments[0].text));
  if (!batch.batchId.empty() && !IsIdentity(batch.batchId)) {
    problem = "bad " + Text(kBatchIdArgument) + " " + Quote(batch.batchId);
    return reading;
  }
  // Every list attribute is looked up and length-checked before any is interpreted; the lambda
  // then finds a value by its Field.
  const std::string* values[kListFields.size()];
  for (std::size_t i = 0; i < kListFields.size(); ++i) {
    values[i] = list.Attribute(kListFields[i].name);
    if (!values[i]) {
      problem = Text(kUsageListElement) + " lacks one of " + ListFieldNames();
      return reading;
    }
    // problem stays empty when the value fits, so the loop goes on.
    problem = CheckLength(kListFields[i], *values[i]);
    if (!problem.empty()) return reading;
  }
  const auto value = [&values](Field field) -> const std::string& {
    for (std::size_t i = 0; i < kListFields.size(); ++i) {
      if (kListFields[i].field == field) return *values[i];
    }
    return *values[0];  // unreachable: every list field is in the table
  };
  if (value(Field::ListVersion) != kListVersion) {
    problem = "unknown " + Name(Field::ListVersion) + " " + Quote(value(Field::ListVersion));
    return reading;
  }
  // The product identity must read as an int32_t and must not be 0.
  const auto productId = ReadNumber<int32_t>(value(Field::ProductId));
  if (!productId || *productId == 0) {
    problem = "bad " + Name(Field::ProductId) + " " + Quote(value(Field::ProductId));
    return reading;
  }
  const auto composedAt = ParseWireTime(value(Field::ComposedAt));
  if (!composedAt) {
    problem = "bad " + Name(Field::ComposedAt) + " " + Quote(value(Field::ComposedAt));
    return reading;
  }
  batch.productId = *productId;
  batch.siteKey = value(Field::SiteKey);
  batch.featureString = value(Field::FeatureString);
  batch.country = value(Field::Country);
  batch.composedAt = *composedAt;

  const std::vector<WireElement>& recs = list.children;
  // The limit is checked before the declared count, so an oversized request is refused without
  // counting further.
  if (recs.size() > kMaxRecordsPerRequest) {
    problem = "more than " + std::to_string(kMaxRecordsPerRequest) + " records in one request";
    return reading;
  }
  // The declared count must equal the records present; e.g. a count of "3" with two record
  // elements fails.
  const auto declared = ReadNumber<std::size_t>(value(Field::RecordCount));
  if (!declared || *declared != recs.size()) {
    problem = Name(Field::RecordCount) + " " + Quote(value(Field::RecordCount)) +
              " is not the count of " + Text(kRecordElement) + " (" + std::to_string(recs.size()) +
              ")";
    return reading;
  }
  batch.records.reserve(recs.size());
  for (const WireElement& rec : recs) {
    if (!rec.Is(kServiceNamespace, kRecordElement)) {
      problem = Text(kUsageListElement) + " holds an element other than " + Text(kRecordElement);
      return reading;
    }
    // The record is added before it is read, so a failed read leaves a partial record in a batch
    // that is then dropped.
    problem = ReadRecord(rec, now, sha1, batch.records.emplace_back());
    if (!problem.empty()) return reading;
  }
  // A batch identity stands for its records only when it is theirs: one taken on trust could make
  // the server answer a new batch as one it already holds.
  if (!batch.batchId.empty()) {
    // The records' identities, each with a line feed, in request order, are digested and compared
    // as text; e.g. identities A then B digest "A\nB\n".
    std::string input;
    for (const CheckedRecord& record : batch.records)
      AppendToBatchInput(record.recordId, input);
    if (sha1(input) != batch.batchId) {
      problem = Text(kBatchIdArgument) + " is not the identity of the request's records";
      return reading;
    }
  }
  // The batch is handed over only once every check has passed.
  reading.batch = std::move(batch);
  return reading;
}

}  // namespace korvex::protocol
