// Job control file: any bytes read into a job description with defaults,
// and the job database record built from it always has 18 lines.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "jobs/EngineContext.h"
#include "jobs/JdescBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
    static TEngineContext Context("/nonexistent/korvel-fuzz");
    TJdescBase Job(Context, "/nonexistent/korvel-fuzz/Queue/Work/LP000001.Con");
    const TPinFile File = TPinFile::FromText(Bytes);
    Job.ReadAll(File);
    const std::string Record = Job.BuildDbRecord();
    if (std::count(Record.begin(), Record.end(), '\n') != JOBREC_LINES || Job.StatCode.size() < 2)
        std::abort();

    // Once written (which blanks control characters inside values), the
    // description reads back as it was written.
    TPinFile Out = TPinFile::FromText("");
    Job.WriteSections(Out);
    TJdescBase Written(Context, Job.ConPath);
    Written.ReadAll(TPinFile::FromText(Out.Text()));
    TPinFile Out2 = TPinFile::FromText("");
    Written.WriteSections(Out2);
    TJdescBase Again(Context, Job.ConPath);
    Again.ReadAll(TPinFile::FromText(Out2.Text()));
    if (Again.FieldList() != Written.FieldList())
        std::abort();
    return 0;
}
