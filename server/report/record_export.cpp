/*
 * Writes the stored records that a filter selects to a stream as CSV, a JSON array or a plain text
 * table, one record at a time while the store streams them. ExportRecords writes the format's
 * header first and reuses one line buffer for each record. For JSON it closes the array after the
 * last record. The per-format helpers only append one record's text to that buffer.
 */
#include "report/record_export.h"

#include "common/text_output.h"
#include "common/time_text.h"

namespace plexon {

namespace {

constexpr const char* kCsvHeader =
    "record_id,batch_id,product_id,site_key,feature_string,country,version,host_name,host_sid,"
    "user_name,user_sid,client_attributes,start_time,end_time,received_at\r\n";

void AppendCsv(std::string& line, const StoredRecord& r) {
  // The order here must match kCsvHeader's columns. productId and the three instants become text
  // so that AppendCsvLine takes a single array of strings.
  const std::string texts[] = {r.recordId,
                               r.batchId,
                               std::to_string(r.productId),
                               r.siteKey,
                               r.featureString,
                               r.country,
                               r.version,
                               r.hostName,
                               r.hostSid,
                               r.userName,
                               r.userSid,
                               r.clientAttributes,
                               FormatInstant(r.startTime),
                               FormatInstant(r.endTime),
                               FormatInstant(r.receivedAt)};
  AppendCsvLine(line, texts);
}

void AppendJson(std::string& line, const StoredRecord& r) {
  const std::pair<const char*, const std::string*> texts[] = {
      {"recordId", &r.recordId},
      {"batchId", &r.batchId},
      {"siteKey", &r.siteKey},
      {"featureString", &r.featureString},
      {"country", &r.country},
      {"version", &r.version},
      {"hostName", &r.hostName},
      {"hostSid", &r.hostSid},
      {"userName", &r.userName},
      {"userSid", &r.userSid},
      {"clientAttributes", &r.clientAttributes}};
  // productId goes first as a bare number, so every later field can start with a comma and none
  // needs a first-or-not check.
  line += "{\"productId\":" + std::to_string(r.productId);
  for (const auto& [name, text] : texts) {
    line += ",\"";
    line += name;
    line += "\":\"";
    AppendJsonEscaped(line, *text);
    line += '"';
  }
  line += ",\"startTime\":\"" + FormatInstant(r.startTime) + "\",\"endTime\":\"" +
          FormatInstant(r.endTime) + "\",\"receivedAt\":\"" + FormatInstant(r.receivedAt) + "\"}";
}

void AppendTableRow(std::string& line, const StoredRecord& r) {
  // An empty feature string shows as "-" so the row keeps its column count. Fields are joined by
  // two spaces and not padded, so rows do not line up under the header's widths.
  line += FormatInstant(r.startTime) + "  " + FormatInstant(r.endTime) + "  " +
          std::to_string(r.productId) + "  " + r.version + "  " + r.userName + "@" + r.hostName +
          "  " + (r.featureString.empty() ? "-" : r.featureString) + "  " + r.recordId + "\n";
}

}  // namespace

int64_t ExportRecords(Store& store, const UsageFilter& filter, ExportFormat format,
                      std::ostream& out) {
  int64_t count = 0;
  if (format == ExportFormat::Csv) out << kCsvHeader;
  if (format == ExportFormat::Json) out << '[';
  if (format == ExportFormat::Table)
    out << "start                 end                   product  version  user@host  features  "
           "record\n";
  std::string line;
  store.ForEachRecord(filter, [&](const StoredRecord& record) {
    line.clear();
    switch (format) {
      case ExportFormat::Csv:
        AppendCsv(line, record);
        break;
      case ExportFormat::Json:
        // The comma goes before every record except the first, so the array never ends in a
        // trailing comma. Here count is the number of records already written.
        if (count > 0) line += ',';
        line += '\n';
        AppendJson(line, record);
        break;
      case ExportFormat::Table:
        AppendTableRow(line, record);
        break;
    }
    out << line;
    ++count;
  });
  // An empty result gives "[]" and a newline. Otherwise the last record gets its own newline
  // before the closing bracket.
  if (format == ExportFormat::Json) out << (count > 0 ? "\n]\n" : "]\n");
  return count;
}

}  // namespace plexon
