#pragma once
// Escaping for text placed into HTML element content or attribute values.

#include <QString>

namespace ZQViviviEngine {

// "&", "<", ">", '"' and "'" as entities, the ampersand first so that the entities made by the
// later steps are not escaped again. Not idempotent: "&amp;" becomes "&amp;amp;".
QString htmlEscape(const QString& text);

}  // namespace ZQViviviEngine
