// A stand-in for an office program, built under the name "soffice.bin": it opens a document as
// LibreOffice does while it edits it (read-write, held open), makes the owner file beside it, and, when
// told, removes the owner file and closes the document.
//
//   soffice.bin DOCUMENT OWNER-FILE [--read-only] [--create | --create-held] [--quick]
//
// --read-only opens the document for reading only; --create makes the document first (with a few bytes,
// then closes it, so it goes to its first upload) and opens it again; --create-held makes it and holds
// that first handle (no close, so no upload); --quick closes at once instead of waiting. Otherwise it prints "ready" once the owner file is there and waits for a line on its standard
// input; then it removes the owner file, closes the document, prints "closed" and ends. Exit 2 when a step
// fails, with the step and errno on standard error.
//
// --safe-save first saves as LibreOffice does, at the first line: it removes the owner file, writes a
// temporary file beside the document, makes the owner file again, closes the document and renames the
// temporary file over it, and prints "swapped"; at the second line it opens the document again and
// prints "saved". --safe-save-close-first closes the document before it makes the owner file again.
// The lines after that go as above.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

int fail(const char* step)
{
    std::fprintf(stderr, "soffice.bin: %s: %s\n", step, std::strerror(errno));
    return 2;
}

bool hasOption(int argc, char** argv, const char* option)
{
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0)
            return true;
    }
    return false;
}

bool makeOwnerFile(const char* owner)
{
    const int lock = ::open(owner, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (lock < 0)
        return false;
    const char entry[] = "Stand-in,tester,host,01.01.2026 10:00,file:///;\n";
    return ::write(lock, entry, sizeof entry - 1) >= 0 && ::close(lock) == 0;
}

void waitForLine()
{
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: soffice.bin DOCUMENT OWNER-FILE [--read-only] [--create | --create-held] [--quick]\n");
        return 2;
    }
    const char* document = argv[1];
    const char* owner = argv[2];
    if (hasOption(argc, argv, "--create")) {
        const int made = ::open(document, O_CREAT | O_EXCL | O_WRONLY, 0644);
        if (made < 0)
            return fail("create the document");
        const char content[] = "a new document\n";
        if (::write(made, content, sizeof content - 1) < 0 || ::close(made) != 0)
            return fail("write the document");
    }
    const int descriptor = hasOption(argc, argv, "--create-held")
        ? ::open(document, O_CREAT | O_EXCL | O_RDWR, 0644)
        : ::open(document, hasOption(argc, argv, "--read-only") ? O_RDONLY : O_RDWR);
    if (descriptor < 0)
        return fail("open the document");
    char buffer[4096];
    while (::read(descriptor, buffer, sizeof buffer) > 0) {
    }
    if (!makeOwnerFile(owner))
        return fail("make the owner file");
    int held = descriptor;
    if (!hasOption(argc, argv, "--quick")) {
        std::printf("ready\n");
        std::fflush(stdout);
        waitForLine();
    }
    const bool closeFirst = hasOption(argc, argv, "--safe-save-close-first");
    if (closeFirst || hasOption(argc, argv, "--safe-save")) {
        const std::string temporary = std::string(document) + ".lu4711.tmp";
        if (::unlink(owner) != 0)
            return fail("remove the owner file for the save");
        const int saved = ::open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
        const char content[] = "the document as saved\n";
        if (saved < 0 || ::write(saved, content, sizeof content - 1) < 0 || ::close(saved) != 0)
            return fail("write the temporary file");
        if (closeFirst && ::close(held) != 0)
            return fail("close the document for the save");
        if (!makeOwnerFile(owner))
            return fail("make the owner file again");
        if (!closeFirst && ::close(held) != 0)
            return fail("close the document for the save");
        if (::rename(temporary.c_str(), document) != 0)
            return fail("rename the temporary file over the document");
        std::printf("swapped\n");
        std::fflush(stdout);
        waitForLine();
        held = ::open(document, O_RDWR);
        if (held < 0)
            return fail("open the saved document");
        std::printf("saved\n");
        std::fflush(stdout);
        waitForLine();
    }
    if (::unlink(owner) != 0)
        return fail("remove the owner file");
    if (::close(held) != 0)
        return fail("close the document");
    std::printf("closed\n");
    std::fflush(stdout);
    return 0;
}
