#pragma once
// Snapshot outcomes and report attachments as JSON, for a worker to send what its checks found to
// the coordinator, which writes the files and the report.
//
//   send(QJsonDocument(OutcomeToJson(outcome)).toJson(QJsonDocument::Compact));
//   ...
//   const SnapshotOutcome outcome = OutcomeFromJson(QJsonDocument::fromJson(line).object());
//
// File contents travel as base64. Reading checks every member and throws std::runtime_error
// naming the first that is missing or of the wrong type, so a garbled message is refused rather
// than written.

#include "snapshot/SnapshotCheck.h"

#include <QJsonObject>

namespace Kova::Snapshot {

QJsonObject AttachmentToJson(const Attachment& attachment);
Attachment AttachmentFromJson(const QJsonObject& object);

QJsonObject OutcomeToJson(const SnapshotOutcome& outcome);
SnapshotOutcome OutcomeFromJson(const QJsonObject& object);

} // namespace Kova::Snapshot
