#!/usr/bin/env python3
"""Writes the browser pages: page.html with its scripts and the interpreter
inlined, as qm4-page.html (the template that `qm4 --html` fills with a
program) and index.html (the playground, the examples in its editor)."""
import argparse, json, os

ap = argparse.ArgumentParser()
ap.add_argument('--page', required=True)
ap.add_argument('--script', action='append', default=[])
ap.add_argument('--interpreter', required=True)
ap.add_argument('--out', required=True)
ap.add_argument('examples', nargs='*')
a = ap.parse_args()


def inline(path):
    text = open(path, encoding='utf-8').read()
    # A script element ends at the first "</script", wherever it stands.
    return '<script>\n' + text.replace('</script', '<\\/script') + '\n</script>\n'


page = open(a.page, encoding='utf-8').read()
scripts = ''.join(inline(p) for p in a.script) + inline(a.interpreter)
template = page.replace('<!--QM4-SCRIPTS-->', scripts)
marker = '/*QM4-EXAMPLES*/[]/*QM4-EXAMPLES-END*/'
assert marker in template and '/*QM4-PROGRAM*/null/*QM4-PROGRAM-END*/' in template
examples = [{'name': os.path.basename(p), 'text': open(p, encoding='utf-8').read()}
            for p in sorted(a.examples)]
playground = template.replace(
    marker, '/*QM4-EXAMPLES*/' + json.dumps(examples).replace('<', '\\u003c') + '/*QM4-EXAMPLES-END*/')
os.makedirs(a.out, exist_ok=True)
for name, text in (('qm4-page.html', template), ('index.html', playground)):
    tmp = os.path.join(a.out, name + '.tmp')
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, os.path.join(a.out, name))
