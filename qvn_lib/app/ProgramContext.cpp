#include "qvn_lib/app/ProgramContext.h"

#include "writers/avid/AvidOPAtomWriter.h"

namespace quorvane_app {

ProgramContext MakeProgramContext() {
  ProgramContext context;
  // A copy: the default table keeps only the format writers' own classes.
  context.writers = DefaultWriterConstructors();
  AddRawWriterConstructors(context.writers);
  AddAvidOPAtomWriterConstructors(context.writers);
  return context;
}

}  // namespace quorvane_app
