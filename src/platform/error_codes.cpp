/*
 * Holds the result of the last failed I/O step until a caller takes it, with the path it concerned
 * and the host errno behind it, and turns result codes and errnos into code page 437 words.
 * set_io_result and note_failed_path record a failure; take_io_result reads it and clears the code
 * and the path, while peek_io_result only reads.
 */
#include "platform/error_codes.h"

#include <cerrno>

namespace platform {

int16_t last_error = 0;

namespace {
int16_t pending_io_result = 0;
std::string failed_subject;
int host_cause = 0;
}  // namespace

// host_cause stays as it is, so failure_reason still sees the errno noted last.
int16_t take_io_result() {
  int16_t code = pending_io_result;
  pending_io_result = 0;
  failed_subject.clear();
  return code;
}

void set_io_result(int16_t code) { pending_io_result = code; }

int16_t peek_io_result() { return pending_io_result; }

void note_failed_path(const std::string& path) { failed_subject = path; }

std::string failed_path() { return failed_subject; }

void note_host_cause(int error) { host_cause = error; }

std::string_view host_error_words(int error) {
  switch (error) {
    case ENOSPC: return "Kein Platz auf dem Datentr\x84ger";
    case EDQUOT: return "Kontingent auf dem Datentr\x84ger ersch\x94pft";
    case EIO: return "Ein-/Ausgabefehler des Datentr\x84gers";
    case ENOMEM: return "Nicht genug Arbeitsspeicher";
    case EFBIG: return "Datei zu gro\xE1";
    case ENXIO:
    case ENODEV: return "Ger\x84t nicht vorhanden";
    case EAGAIN: return "Datei vor\x81""bergehend gesperrt";
    case EOVERFLOW: return "Datei zu gro\xE1";
    // Any errno not listed above, 0 included, gets these general words.
    default: return "Fehler des Betriebssystems";
  }
}

std::string_view failure_reason(int16_t code) {
  switch (code) {
    case AccessDenied: return "Zugriff verweigert";
    case 6: return "Ung\x81ltige Dateinummer";
    case 17: return "Nicht dasselbe Laufwerk";
    case 19: return "Datentr\x84ger schreibgesch\x81tzt";
    case 25: return "Positionierfehler";
    case OtherHostError: break;
    // A code without words of its own gives an empty text.
    default: return "";
  }
  // Code 29 stands for many host causes; the common ones have their words.
  return host_error_words(host_cause);
}

}  // namespace platform
