// Throughput of the XML pull tokenizer beside expat (SAX, namespaces on) and pugixml (DOM) over
// the same generated metadata documents, so that one run compares all three.
#include <cstddef>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <expat.h>
#include <malloc.h>
#include <pugixml.hpp>

#include "metadata_documents.h"
#include "xml/pull_reader.h"

namespace {

using quillmark::bench::GeneratedDocument;

void set_bytes_processed(benchmark::State& state, std::string_view document) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(document.size()));
}

// Every event, with the namespace of every tag: what a document reader asks of the tokenizer.
void tokenize(benchmark::State& state, std::string_view document) {
  for (auto _ : state) {
    quillmark::xml::PullReader reader(document);
    quillmark::xml::Event event;
    std::size_t events = 0;
    while (reader.next_into(event)) {
      benchmark::DoNotOptimize(event.namespace_uri);
      ++events;
    }
    if (reader.failure()) {
      state.SkipWithError(reader.failure()->description.c_str());
      return;
    }
    benchmark::DoNotOptimize(events);
  }
  set_bytes_processed(state, document);
}

// The same through `next`, which returns each event as a value.
void tokenize_by_value(benchmark::State& state, std::string_view document) {
  for (auto _ : state) {
    quillmark::xml::PullReader reader(document);
    std::size_t events = 0;
    while (true) {
      auto event = reader.next();
      if (!event) {
        state.SkipWithError(event.error().description.c_str());
        return;
      }
      if (!*event) {
        break;
      }
      benchmark::DoNotOptimize((*event)->namespace_uri);
      ++events;
    }
    benchmark::DoNotOptimize(events);
  }
  set_bytes_processed(state, document);
}

// The largest allocation glibc lets stay in the heap instead of a mapping of its own.
constexpr int kKeptAllocationBytes = 32 * 1024 * 1024;

struct ExpatCounts {
  std::size_t elements = 0;
  std::size_t text_bytes = 0;
};

void XMLCALL expat_start(void* data, const XML_Char* name, const XML_Char**) {
  benchmark::DoNotOptimize(name);
  ++static_cast<ExpatCounts*>(data)->elements;
}

void XMLCALL expat_end(void*, const XML_Char* name) {
  benchmark::DoNotOptimize(name);
}

void XMLCALL expat_text(void* data, const XML_Char*, int length) {
  static_cast<ExpatCounts*>(data)->text_bytes += static_cast<std::size_t>(length);
}

// Expat with namespace processing, the whole document in one buffer.
void parse_with_expat(benchmark::State& state, std::string_view document) {
  XML_Parser parser = XML_ParserCreateNS("UTF-8", '|');
  for (auto _ : state) {
    XML_ParserReset(parser, "UTF-8");
    ExpatCounts counts;
    XML_SetUserData(parser, &counts);
    XML_SetElementHandler(parser, expat_start, expat_end);
    XML_SetCharacterDataHandler(parser, expat_text);
    if (XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE) !=
        XML_STATUS_OK) {
      state.SkipWithError(XML_ErrorString(XML_GetErrorCode(parser)));
      break;
    }
    benchmark::DoNotOptimize(counts);
  }
  XML_ParserFree(parser);
  set_bytes_processed(state, document);
}

// pugixml's DOM parse with its default options (it copies the buffer, then parses in place).
void parse_with_pugixml(benchmark::State& state, std::string_view document) {
  // The document is freed after every iteration. With glibc's defaults its 5 MB buffer and node
  // pages go back to the kernel each time and are faulted in again, which would measure the
  // kernel rather than the parser: keep them in the heap.
  mallopt(M_MMAP_THRESHOLD, kKeptAllocationBytes);
  mallopt(M_TRIM_THRESHOLD, kKeptAllocationBytes);
  for (auto _ : state) {
    pugi::xml_document dom;
    const pugi::xml_parse_result result =
        dom.load_buffer(document.data(), document.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
      state.SkipWithError(result.description());
      break;
    }
    benchmark::DoNotOptimize(dom.first_child());
  }
  set_bytes_processed(state, document);
}

struct Parser {
  std::string_view label;
  void (*run)(benchmark::State&, std::string_view);
};

constexpr Parser kParsers[] = {
    {"Tokenizer", tokenize},
    {"TokenizerNext", tokenize_by_value},
    {"Expat", parse_with_expat},
    {"Pugixml", parse_with_pugixml},
};

// One benchmark per document and parser, "BM_Parse/<document>/<parser>", documents outermost so
// that the three figures of a document stand together.
bool register_comparison() {
  for (const GeneratedDocument& document : quillmark::bench::metadata_documents()) {
    for (const Parser& parser : kParsers) {
      const std::string name =
          "BM_Parse/" + std::string(document.kind) + "/" + std::string(parser.label);
      benchmark::RegisterBenchmark(name.c_str(), parser.run, std::string_view(document.text))
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}

const bool kComparisonRegistered = register_comparison();

// A root with many prefix declarations above plain children: tags must cost the same whatever
// the number of bindings in scope.
void BM_TokenizeUnderManyDeclarations(benchmark::State& state) {
  const std::string document = quillmark::bench::make_many_declarations_document(
      static_cast<std::size_t>(state.range(0)), 4 * 1024 * 1024);
  tokenize(state, document);
}
BENCHMARK(BM_TokenizeUnderManyDeclarations)->Arg(0)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace
