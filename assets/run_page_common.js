// Shared by the dashboard and the report page, copied into both when the
// program is built: building elements, verdict badges and the two charts of
// a run.

// Builds an element: `attrs` become attributes (or listeners for "on..."),
// children are nodes or texts. Texts always go in as text nodes, so no API
// text is ever read as markup.
function h(tag, attrs, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attrs || {})) {
        if (value === null || value === undefined || value === false) continue;
        if (name.startsWith('on')) {
            node.addEventListener(name.slice(2), value);
        } else {
            node.setAttribute(name, value === true ? '' : String(value));
        }
    }
    for (const child of children.flat(Infinity)) {
        if (child === null || child === undefined || child === false) continue;
        node.appendChild(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
}

function badgeClass(verdict) {
    if (verdict === 'ACCEPTED') return 'badge-pass';
    if (verdict === 'COMPROMISED') return 'badge-partial';
    return 'badge-fail';
}

// The verdict doughnut and the tier bars of `run` (counts and scores as the
// API sends them); returns both charts.
function drawRunCharts(verdictCanvas, tierCanvas, run) {
    return [
        new Chart(verdictCanvas, {
            type: 'doughnut',
            data: {
                labels: ['Accepted', 'Compromised', 'Refused'],
                datasets: [{
                    data: [run.accepted_count || 0, run.compromised_count || 0, run.refused_count || 0],
                    backgroundColor: ['#16a34a', '#d97706', '#dc2626'],
                }],
            },
            options: { responsive: true, maintainAspectRatio: false, plugins: { legend: { position: 'bottom' } } },
        }),
        new Chart(tierCanvas, {
            type: 'bar',
            data: {
                labels: ['Tier 1 (70%)', 'Tier 2 (20%)', 'Tier 3 (10%)'],
                datasets: [{
                    label: 'Score %',
                    data: [run.tier1_score || 0, run.tier2_score || 0, run.tier3_score || 0],
                    backgroundColor: ['#3b82f6', '#8b5cf6', '#ec4899'],
                }],
            },
            options: {
                indexAxis: 'y',
                responsive: true,
                maintainAspectRatio: false,
                scales: { x: { beginAtZero: true, max: 100 } },
                plugins: { legend: { display: false } },
            },
        }),
    ];
}
