// Throughput of the pinyin code over GBK text (food names as the browser and the editor
// compute them), reported in bytes of GBK input per second.
#include "food/pinyin.h"
#include "platform/gbk.h"

#include <QString>
#include <benchmark/benchmark.h>

namespace {

QByteArray sampleText(int repeat)
{
    const QString names = QStringLiteral("西红柿炒鸡蛋 牛奶 ⅲ号米饭2 胡萝卜炒肉丝 Ａｂ1,米 清蒸鲈鱼 紫菜虾皮汤 αβ①⑩ ");
    return gbk::encode(names.repeated(repeat));
}

void BM_PinyinInitials(benchmark::State& state)
{
    const QByteArray text = sampleText(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(pinyin_initials(text, kPinyinCodeFlags, -1));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_PinyinInitials)->Arg(1)->Arg(100)->Arg(10000);

void BM_PinyinFullSyllables(benchmark::State& state)
{
    const QByteArray text = sampleText(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(pinyin_initials(text, PinyinFullSyllables | PinyinUnknownMark, -1));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_PinyinFullSyllables)->Arg(10000);

// A food name as the program passes it: QString in, GBK conversion included.
void BM_PinyinOfName(benchmark::State& state)
{
    const QString name = QStringLiteral("胡萝卜炒肉丝");
    for (auto _ : state)
        benchmark::DoNotOptimize(pinyin_initials(name));
    state.SetBytesProcessed(int64_t(state.iterations()) * gbk::encode(name).size());
}
BENCHMARK(BM_PinyinOfName);

} // namespace

BENCHMARK_MAIN();
