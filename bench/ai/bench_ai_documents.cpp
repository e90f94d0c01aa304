// Reading the text of a .docx for a generation (DocumentText::extract).
//   DocxDeep/depth:N: paragraphs nested N deep (text boxes in text boxes),
//   each with one character; linear in the depth (target: 100,000 levels
//   in well under a second).
//   DocxLarge/0: a 190 MB document entry (under the 200 MB entry cap),
//   nearly all text: the read stops, refused, once the text passes what a
//   source may hold. DocxLarge/1: the same size of markup in 1.7 million
//   empty paragraphs, whose line breaks pass that too.
#include <string>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include "app/features/ai/data/document_text.h"
#include "platform/core/app_exception.h"

namespace {

using namespace Qt::StringLiterals;

QByteArray wordXml(const QByteArray& body)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)"
        + body + "</w:body></w:document>";
}

QString writeDocx(const QTemporaryDir& dir, const QString& name, const QByteArray& documentXml)
{
    const QString path = dir.filePath(name);
    const QByteArray file = QFile::encodeName(path);
    int error = 0;
    zip_t* archive = zip_open(file.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_source_t* source = zip_source_buffer(archive, documentXml.constData(),
                                             static_cast<zip_uint64_t>(documentXml.size()), 0);
    zip_file_add(archive, "word/document.xml", source, ZIP_FL_OVERWRITE);
    zip_close(archive); // reads the buffer, which lives until here
    return path;
}

// The label says what the read gave: how much text, or its failure.
void read(benchmark::State& state, const QString& path, const std::string& shape)
{
    std::string outcome;
    for (auto _ : state) {
        try {
            const QString text = bw::DocumentText::extract(path);
            outcome = std::to_string(text.size()) + " characters";
        } catch (const bw::AppException& e) {
            outcome = e.message().toStdString();
        }
    }
    state.SetLabel(shape + outcome);
    state.counters["docx_MB"] = static_cast<double>(QFile(path).size()) / 1e6;
}

void DocxDeep(benchmark::State& state)
{
    const int depth = static_cast<int>(state.range(0));
    const QByteArray open = "<w:p><w:r><w:t>x</w:t></w:r><w:r><w:txbxContent>";
    const QByteArray close = "</w:txbxContent></w:r></w:p>";
    QTemporaryDir dir;
    read(state, writeDocx(dir, u"deep.docx"_s, wordXml(open.repeated(depth) + close.repeated(depth))), {});
}
BENCHMARK(DocxDeep)->ArgName("depth")->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void DocxLarge(benchmark::State& state)
{
    constexpr qsizetype entryBytes = 190LL * 1000 * 1000;
    const bool text = state.range(0) == 0;
    const QByteArray paragraph = text ? QByteArray("<w:p><w:r><w:t>") + QByteArray(4000, 'a') + "</w:t></w:r></w:p>"
                                      : QByteArray("<w:p><w:pPr><w:spacing w:after=\"0\"/><w:rPr><w:b/></w:rPr>"
                                                   "</w:pPr><w:r><w:rPr><w:i/></w:rPr></w:r></w:p>");
    QTemporaryDir dir;
    const QByteArray body = paragraph.repeated(entryBytes / paragraph.size()) + "<w:p><w:r><w:t>末</w:t></w:r></w:p>";
    read(state, writeDocx(dir, u"large.docx"_s, wordXml(body)), text ? "text: " : "markup: ");
}
BENCHMARK(DocxLarge)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the reader module is found beside the program
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
