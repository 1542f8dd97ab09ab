/*
 * Builds the toolkit's exception, copying the given text into its message field.
 */
#include "shared_types.h"

namespace crashkit {

VedUdivezion NewVedUdivezion(const std::string& message) {
  VedUdivezion e;
  e.message = message;
  return e;
}

}  // namespace crashkit
